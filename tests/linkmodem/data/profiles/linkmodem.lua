-- A small profile module for the controller's tests: names by category, old databases from
-- 0x0FFF, no pings, no devices.
function linkmodem.name(device) return 'Modem ' .. device.deviceCat end
function linkmodem.aldbStart(device) return 0x0FFF end
function linkmodem.shouldPing(device) return false end
return linkmodem
