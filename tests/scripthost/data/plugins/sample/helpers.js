// Loaded before frontend.js: helpers shared by the sample's forms.
function sampleLabel(text) {
    return "Sample: " + text;
}
