// Front-end half of the sample plug-in. The last expression is the device constructor.
function SampleDevice(device) {
    this.device = device;
    this.received = [];
}

SampleDevice.prototype.actions = function () {
    var self = this;
    return [
        {
            actionSubType: 1,
            name: "Sample/Result",
            nodeType: 3,
            createUI: function (parent, node) {
                var form = zan.ui("sample/action.ui", parent);
                form.objectName = sampleLabel(node.name);
                return form;
            },
            initAction: function (action, target) {
                action.sValue1 = "two";
            }
        },
        {
            actionSubType: 2,
            name: "Sample/Check",
            nodeType: 7,
            createUI: function (parent, node) {
                return zan.ui("sample/dialog.ui", parent);
            }
        }
    ];
};

SampleDevice.prototype.config = function (parent) {
    var form = zan.ui("sample/config.ui", parent);
    var device = this.device;
    form.findChild("sendButton").clicked.connect(function () {
        device.sendOutbound(0, 7, "config says h\u00e9llo");
    });
    return form;
};

SampleDevice.prototype.inbound = function (id, msgId, message) {
    this.received.push(message);
    // Echoed back so that the test sees what arrived, as text.
    this.device.sendOutbound(0, 100 + Number(msgId), "echo " + message);
};

SampleDevice.prototype.hasComponentManager = true;

// Components and devices may be edited, controls not; new devices may be added.
SampleDevice.prototype.flags = function (object) {
    if (object.objectName === "no flags")
        return "6";
    return IZandorComponentManager.EditComponent | IZandorComponentManager.EditDevice
        | IZandorComponentManager.AddDevice;
};

// An editor form whose button saves the edited object through the manager.
function savingForm(parent, manager, save) {
    var form = zan.ui("sample/config.ui", parent);
    form.findChild("sendButton").clicked.connect(save);
    return form;
}

SampleDevice.prototype.editComponent = function (component, parent, manager) {
    return savingForm(parent, manager, function () {
        component.name = "edited component";
        manager.saveComponent(component, "sample script");
    });
};

SampleDevice.prototype.editDevice = function (device, parent, manager) {
    return savingForm(parent, manager, function () {
        device.name = "edited device";
        manager.saveDevice(device, "sample script");
    });
};

SampleDevice.prototype.newDevice = function (component, parent, manager) {
    return savingForm(parent, manager, function () {
        var device = new Nortavex.Device();
        device.name = "new device";
        device.componentId = component.id;
        var control = new Nortavex.Control(device);
        control.name = "new control";
        manager.saveDevice(device, "sample script");
    });
};

SampleDevice;
