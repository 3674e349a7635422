-- Insteon device profiles: what each device family is and how it is driven. Written from the
-- public Insteon device category tables and standard command tables.
-- The plug-in creates the global table `linkmodem` before it requires this module; the message
-- objects (linkmodem.command) exist only once the module has loaded, so they are made in hooks.

local lm = linkmodem

local CMD_ON = 0x11
local CMD_FAST_ON = 0x12
local CMD_OFF = 0x13
local CMD_FAST_OFF = 0x14
local CMD_STATUS = 0x19
local DIRECT_FLAGS = 0x0F -- standard direct message, three hops

local categoryNames = {
    [0x00] = 'Generalized Controller',
    [0x01] = 'Dimmable Lighting Control',
    [0x02] = 'Switched Lighting Control',
    [0x03] = 'Network Bridge',
    [0x04] = 'Irrigation Control',
    [0x05] = 'Climate Control',
    [0x07] = 'Sensor and Actuator',
    [0x09] = 'Energy Management',
    [0x0F] = 'Window Covering',
    [0x10] = 'Security, Health, Safety',
}

local function isDimmer(device) return device.deviceCat == 0x01 end
local function isSwitch(device) return device.deviceCat == 0x02 end
local function isLighting(device) return isDimmer(device) or isSwitch(device) end

-- Level 0..255 as the control shows it: percent for dimmers, 1/0 for switches.
local function levelText(device, level)
    if isDimmer(device) then
        return tostring(math.floor(level * 100 / 255 + 0.5))
    end
    if level > 0 then return '1' end
    return '0'
end

function lm.name(device)
    local cat = device.deviceCat
    local base = categoryNames[cat] or 'Insteon Device'
    return string.format('%s (%02X.%02X) %s', base, cat, device.deviceSubCat, device.address)
end

function lm.create(device)
    if not isLighting(device) then
        return {}
    end
    local control
    if isDimmer(device) then
        control = { name = 'Level', internalId = 'level', dtype = 4, dconfig = '0;100;1' }
    else
        control = { name = 'On/Off', internalId = 'level', dtype = 2 }
    end
    return { { name = lm.name(device), internalId = device.address, controls = { control } } }
end

function lm.shouldPing(device)
    return false
end

function lm.aldbStart(device)
    if device.engine == 0 then return 0x0FFF end
    return -1
end

local function report(modem, dmDevice, device, level, sender)
    local controlId = dmDevice:controlId('level')
    if controlId ~= 0 then
        modem:setControlValue(dmDevice.id, controlId, levelText(device, level), sender)
    end
end

function lm.poll(device, dmDevice, modem)
    if not isLighting(device) then return end
    local message = linkmodem.command.new(device.address, CMD_STATUS, 0, DIRECT_FLAGS)
    local address = device.address
    modem:send(message, function(ok, answer)
        if ok and answer:fromAddress() == address then
            -- dmDevice may be gone by now; the profile only reports through the component.
            local okCall = pcall(report, modem, dmDevice, device, answer:command2(), 'Hardware')
        end
    end)
end

-- Parses a requested value; nil when it is not a value of this device.
local function parseLevel(device, value)
    local number = tonumber(value)
    if number == nil then return nil end
    if isDimmer(device) then
        if number < 0 or number > 100 then return nil end
        return math.floor(number * 255 / 100 + 0.5)
    end
    if number == 1 then return 255 end
    if number == 0 then return 0 end
    return nil
end

function lm.setValue(device, dmDevice, control, modem, value, sender)
    if not isLighting(device) then return end
    local level = parseLevel(device, value)
    if level == nil then
        print('linkmodem.setValue / value not understood: ' .. tostring(value))
        return
    end
    local cmd1 = CMD_ON
    if level == 0 then cmd1 = CMD_OFF end
    local message = linkmodem.command.new(device.address, cmd1, level, DIRECT_FLAGS)
    local deviceId = dmDevice.id
    local controlId = control.id
    modem:send(message, function(ok, answer)
        if ok then
            modem:setControlValue(deviceId, controlId, levelText(device, level), sender)
        end
    end)
end

-- Group broadcasts (a button pressed on the device) and their clean-ups, and direct answers.
function lm.receive(device, command, component, modem)
    if not isLighting(device) then return end
    local cmd1 = command:command1()
    local level
    if cmd1 == CMD_ON or cmd1 == CMD_FAST_ON then
        level = 255
        if isDimmer(device) and command:isBroadcast() == false and command:isAllLink() == false then
            level = command:command2()
        end
    elseif cmd1 == CMD_OFF or cmd1 == CMD_FAST_OFF then
        level = 0
    else
        return
    end
    local controlId = component:controlId(device.address, 'level')
    if controlId ~= 0 then
        modem:setControlValue(0, controlId, levelText(device, level), 'Hardware')
    end
end

return lm
