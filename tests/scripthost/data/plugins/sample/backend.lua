-- Back-end half of the sample plug-in. Every call lands in the global table `sampleCalls`,
-- which the tests read through the engine's Lua state.
sampleCalls = sampleCalls or {}
sampleInbound = sampleInbound or {}

local function record(text)
    sampleCalls[#sampleCalls + 1] = text
end

local M = {}

-- Lua objects of components, devices and controls: every notification is recorded by name.
local function modelObject(kind, qt)
    local o = { qt = qt, kind = kind }
    local names = { "onConfigChanged", "onEnabledChanged", "onInternalIdChanged", "onNameChanged",
        "onComponentIdChanged", "onDevTemplateChanged", "onLocationIdChanged", "onStatusChanged",
        "onValueChanged", "onDConfigChanged", "onDeviceIdChanged", "onDTypeChanged", "onDeleted",
        "start", "stop" }
    for _, n in ipairs(names) do
        o[n] = function(self) record(kind .. "." .. n .. " " .. tostring(self.name)) end
    end
    return o
end

local Collection = {}
Collection.__index = Collection

function Collection:start() record("collection.start") end
function Collection:stop() record("collection.stop") end

function Collection:createComponent(qt, manager)
    local o = modelObject("component", qt)
    o.name = qt.name
    record("createComponent " .. qt.name .. " " .. tostring(manager ~= nil))
    return o
end

function Collection:createDevice(qt, component)
    local o = modelObject("device", qt)
    o.name = qt.name
    record("createDevice " .. qt.name .. " " .. tostring(component ~= nil))
    return o
end

function Collection:createControl(qt, device)
    local o = modelObject("control", qt)
    o.name = qt.name
    o.onRequestValueChanged = function(self, value, sender)
        record("onRequestValueChanged " .. qt.name .. " " .. value .. " " .. sender)
        -- The script decides: it sets the value itself.
        qt.value = value
    end
    record("createControl " .. qt.name .. " " .. tostring(device ~= nil))
    return o
end

local Manager = {}
Manager.__index = Manager

function Manager:createDeviceCollection(qt)
    record("createDeviceCollection")
    self.collection = setmetatable({ qt = qt }, Collection)
    return self.collection
end

function Manager:onDeleted() record("manager.onDeleted") end

local Device = {}
Device.__index = Device

function Device:createComponentManager(manager)
    record("createComponentManager")
    self.manager = manager
    return setmetatable({ qt = manager }, Manager)
end

-- The action's result comes from the node's first text setting, so one action covers every result.
local results = {
    ["nothing"] = function() end,
    ["true"] = function() return true end,
    ["one"] = function() return 1 end,
    ["onetext"] = function() return "1" end,
    ["five"] = function() return 5 end,
    ["two"] = function() return 2 end,
    ["error"] = function() error("sample action failed") end,
}

function Device:actions()
    record("actions")
    local device = self
    return {
        {
            subType = 1,
            name = "Sample/Result",
            nodeType = 3,
            triggerCommand = function(self, node, event)
                record("triggerCommand " .. tostring(event.event))
                return results[node.action.sValue1]()
            end,
        },
        {
            subType = 2,
            name = "Sample/Check",
            nodeType = 7,
            triggerCommand = function(self, node, event) return 2 end,
        },
        42,
    }
end

-- Last words of a closing state, kept in the settings store under id 1 for the tests.
local trail = {}
local function remember(self, text)
    trail[#trail + 1] = text
    self.context.saveSettings(1, table.concat(trail, ","))
end

function Device:start()
    record("start")
    trail = {}
    if self.manager and self.context.loadSettings(self.context.id) ~= "created" then
        self.context.saveSettings(self.context.id, "created")
        -- First start: one component with two devices and their controls.
        self.manager:createDevs([[{
            "name": "Sample component", "internalId": "sample-c",
            "devices": [
                { "name": "Sample device 1", "internalId": "d1",
                  "controls": [ { "name": "Level 1", "internalId": "k1", "dtype": 4 },
                                { "name": "Switch 1", "internalId": "k2", "dtype": "1" } ] },
                { "name": "Sample device 2", "internalId": "d2",
                  "controls": [ { "name": "Level 2", "internalId": "k3", "dtype": 4 } ] }
            ] }]])
    end
end

function Device:stop()
    record("stop")
    remember(self, "stop")
end

function Device:deinit()
    record("deinit")
    remember(self, "deinit")
end

function Device:inbound(deviceId, msgId, message)
    record("inbound " .. deviceId .. " " .. msgId)
    sampleInbound[#sampleInbound + 1] = message
    -- Only the configuration form's message 7 is answered, so that the front end's echo ends it.
    if msgId == 7 then
        self.context.sendOutbound(self.context.id, msgId + 1, "reply: " .. message)
    end
end

function M.new(context)
    record("new " .. context.name .. " " .. context.id)
    return setmetatable({ context = context }, Device)
end

return M
