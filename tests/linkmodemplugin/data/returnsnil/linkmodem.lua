-- Every hook returns nil.
function linkmodem.name(device) return nil end
function linkmodem.create(device) return nil end
function linkmodem.shouldPing(device) return nil end
function linkmodem.aldbStart(device) return nil end
return linkmodem
