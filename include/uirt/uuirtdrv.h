#pragma once

// The USB-UIRT driver library (libuuirtdrv.so): the five entry points the transceiver's API
// offers, with C linkage, over the tty that the kernel's FTDI driver (ftdi_sio) makes for the
// device (USB ids 0403:F850).
//
// Port: the environment variable ZANDOR_UIRT_PORT, else "uirtPort" of installation.json
// beside the programs, else the first tty with those USB ids. Opened at 38400 8N1 (ftdi_sio
// maps that rate to the device's own), never at a custom rate.
//
// One device per process: every UUIRTOpen returns a new handle onto one reference-counted
// port; one reader thread per port hands each received code to every handle's callback; a
// learn pauses that delivery; the last UUIRTClose closes the port.
//
// Code texts:
// - format 16 (UUIRTDRV_IRFMT_PRONTO): Pronto hexadecimal words ("0000 006D 0022 0002 ...").
// - format 0 (UUIRTDRV_IRFMT_UUIRT): our raw text "R<carrier Hz> <on µs> <off µs> ...", for
//   example "R38000 9000 4500 560 560"; durations alternate on and off, starting with on.
// - a prefix "Z1", "Z2" or "Z3" sends on that zone only; without one, on all outputs. After a
//   prefix a text starting with "R" is read as raw whatever the format argument.
//
// Received codes reach the callback as the 12 upper-case hexadecimal characters of the six
// bytes the transceiver reports for each code.

#ifdef __cplusplus
extern "C" {
#endif

typedef void* HUUHANDLE;
#define INVALID_HANDLE_VALUE ((HUUHANDLE)(long)-1)

#define UUIRTDRV_IRFMT_UUIRT 0x0000
#define UUIRTDRV_IRFMT_PRONTO 0x0010

typedef void (*PUUCALLBACKPROC)(char* IREventStr, void* userData);
typedef void (*PLEARNCALLBACKPROC)(
    unsigned int progress, unsigned int sigQuality, unsigned long carrierFreq, void* userData);

typedef struct {
    unsigned int fwVersion;
    unsigned int protVersion;
    unsigned char fwDateDay;
    unsigned char fwDateMonth;
    unsigned char fwDateYear;
} UUINFO, *PUUINFO;

// A handle, or INVALID_HANDLE_VALUE when no port could be opened or the device did not answer;
// errno then says which: ENODEV no port found, ETIMEDOUT no answer on the port, otherwise why
// the port could not be opened.
HUUHANDLE UUIRTOpen(void);
int UUIRTClose(HUUHANDLE hHandle);
int UUIRTSetReceiveCallback(HUUHANDLE hHandle, PUUCALLBACKPROC receiveProc, void* userData);
// Non-zero while the transceiver is there, with the firmware version it gave when its port was
// opened (the dates are not known); 0 once the device went away under the handle. Takes no
// exchange with the device, so it may be asked often and never waits.
int UUIRTGetUUIRTInfo(HUUHANDLE hHandle, PUUINFO puuInfo);
// Non-zero when the transceiver confirmed the transmission.
int UUIRTTransmitIR(HUUHANDLE hHandle, char* IRCode, int codeFormat, int repeatCount, int inactivityWaitTime,
    void* hEvent, void* reserved0, void* reserved1);
// Blocks until a code was learned (non-zero, the Pronto text in IRCode, at most 2048 bytes with
// its NUL), the learn timed out or *pAbort became non-zero (0).
int UUIRTLearnIR(HUUHANDLE hHandle, int codeFormat, char* IRCode, PLEARNCALLBACKPROC progressProc,
    void* userData, int* pAbort, unsigned int param1, void* reserved0, void* reserved1);

#ifdef __cplusplus
}
#endif
