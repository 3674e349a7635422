-- Does not compile.
function linkmodem.name(device
