-- Hooks that answer from the device and a create with mixed entries.
function linkmodem.name(device) return 'dev ' .. device.address end
function linkmodem.shouldPing(device) return device.deviceCat == 2 end
function linkmodem.aldbStart(device) return 0x0FFF end
function linkmodem.create(device)
    return {
        { name = 42, internalId = device.address, controls = { { name = 'Level', internalId = 'level', dtype = 4 }, 7 } },
        'skipped',
        { name = 'bare' },
    }
end
return linkmodem
