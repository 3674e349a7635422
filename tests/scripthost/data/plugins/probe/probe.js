// Evaluates the text of every inbound message and sends the result back under the same id.
function Probe(device) {
    this.device = device;
}

Probe.prototype.actions = function () {
    return [];
};

Probe.prototype.inbound = function (id, msgId, message) {
    var result;
    try {
        result = String(eval(String(message)));
    } catch (e) {
        result = "exception: " + e;
    }
    this.device.sendOutbound(0, Number(msgId), result);
};

Probe;
