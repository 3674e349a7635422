-- Every hook raises an error.
function linkmodem.name(device) error('name failed') end
function linkmodem.create(device) error('create failed') end
function linkmodem.shouldPing(device) error('shouldPing failed') end
function linkmodem.aldbStart(device) error('aldbStart failed') end
return linkmodem
