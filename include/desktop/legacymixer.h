#pragma once

// The legacy waveform-mixer calls over ALSA's simple mixer.
//
// Mixer devices are ALSA control devices: "default" first, then each sound card ("hw:N"). A
// device's destination lines are its playback master element (destination 0) and its capture
// master element (destination 1), where it has them; its other playback or capture elements are
// the source lines of that destination. A line's controls are the element's volume (an unsigned
// fader with the element's raw range) and its switch (a mute control: 1 muted). A control is
// uniform when the element's channels are joined. Source index 0xFFFFFF addresses the
// destination line itself.

#include "desktop/windows.h"

#include <QString>
#include <QVector>

typedef quintptr HMIXER;
typedef UINT MMRESULT;

enum : MMRESULT {
    MMSYSERR_NOERROR = 0,
    MMSYSERR_ERROR = 1,
    MMSYSERR_BADDEVICEID = 2,
    MMSYSERR_INVALHANDLE = 5,
    MMSYSERR_INVALPARAM = 11,
    MIXERR_INVALLINE = 1024,
    MIXERR_INVALCONTROL = 1025,
};

enum : DWORD {
    MIXERLINE_LINEF_SOURCE = 0x80000000u,
    MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001u,
    MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002u,
    MIXERCONTROL_CONTROLF_UNIFORM = 0x1u,
    MIXERCONTROL_CONTROLF_MULTIPLE = 0x2u,
};

constexpr DWORD MixerNoSource = 0xFFFFFF;

struct MIXERCAPS {
    QString szPname;
    int wMid = 0;
    int wPid = 0;
    DWORD cDestinations = 0;
};

struct MIXERLINE {
    DWORD dwDestination = 0;
    DWORD dwSource = 0;
    DWORD fdwLine = 0;
    DWORD cChannels = 0;
    DWORD cConnections = 0;
    DWORD cControls = 0;
    QString szShortName;
    QString szName;
};

struct MIXERCONTROL {
    DWORD dwControlID = 0;
    DWORD dwControlType = 0;
    DWORD fdwControl = 0;
    DWORD cMultipleItems = 0;
    quint32 dwMinimum = 0;
    quint32 dwMaximum = 0;
    QString szName;
};

UINT mixerGetNumDevs();
MMRESULT mixerGetDevCaps(UINT index, MIXERCAPS* caps);
MMRESULT mixerOpen(HMIXER* mixer, UINT index);
MMRESULT mixerClose(HMIXER mixer);
// A line of a mixer device, addressed by device index, destination and source (see above).
MMRESULT mixerGetLineInfo(UINT index, DWORD destination, DWORD source, MIXERLINE* line);
MMRESULT mixerGetLineControls(HMIXER mixer, DWORD destination, DWORD source, QVector<MIXERCONTROL>* controls);
// count values of the control, one per channel (1 for a uniform control).
MMRESULT mixerGetControlDetails(HMIXER mixer, DWORD controlId, DWORD count, QVector<quint32>* values);
MMRESULT mixerSetControlDetails(HMIXER mixer, DWORD controlId, const QVector<quint32>& values);
