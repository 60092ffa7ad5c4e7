/*
 * morvane.h - USB link to a power sensor: SCPI commands over USBTMC.
 *
 * The sensor is a USB Test and Measurement Class device. qelInitLib finds it through the
 * sensor registrations of the registry store (the subkeys "<vendor>_<product>", in decimal,
 * of \Drivers\USB\LoadClients whose vendor is the configured one) and waits for it to attach;
 * exeScpiCmd then sends a command as a USBTMC device-dependent message on the bulk-out
 * endpoint and, for a query (a command containing '?'), requests and reads the answer on the
 * bulk-in endpoint.
 *
 * Settings (environment variables, read by qelInitLib):
 *   RF_REGISTRY          the registry store file (default /etc/rfcore/registry)
 *   RF_SENSOR_VENDOR_ID  the sensor maker's USB vendor id, decimal or 0x-hexadecimal,
 *                        1 ... 65535 (default 4617, 0x1209)
 *   RF_USB_BACKEND       the USB backend (libusb by default; "sim:sensor" simulates a sensor)
 *
 * Text is 16-bit characters (UTF-16) at this interface and UTF-8 on the wire.
 *
 * The sensor may leave and come back at any time: each arrival makes it the current device
 * and discovers its endpoints again. Call the functions from one thread, one exeScpiCmd at a
 * time.
 *
 * This library and the measurement-board library both export qelInitLib and qelCloseLib: a
 * program that uses both loads each with dlopen() and takes the functions with dlsym() from
 * its handle.
 */
#ifndef MORVANE_H
#define MORVANE_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(MORVANE_BUILDING)
#    define MORVANE_API __declspec(dllexport)
#  else
#    define MORVANE_API __declspec(dllimport)
#  endif
#else
#  define MORVANE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------------
 * Link
 * ------------------------------------------------------------------------------------------ */

/* Opens the link: reads the sensor registrations (at most 50 are used; names longer than 200
 * characters or not of the form "<vendor>_<product>" are skipped), watches the bus for those
 * devices and waits up to 5 s for one to attach. Calling it while the link is open closes the
 * link first.
 *   0           the sensor is attached
 *   1           the registry store or its key \Drivers\USB\LoadClients cannot be read
 *   0x20000015  no sensor attached within 5 s; the link stays open and a sensor plugged in
 *               later attaches (qelCloseLib closes it)
 *   0x2000000F  the sensor left again before it could be used; the link stays open
 *   0x2000001B  RF_SENSOR_VENDOR_ID or RF_USB_BACKEND is not valid
 *   other       the USB kit's status, unchanged (0x20000005 insufficient resources, ...) */
MORVANE_API int qelInitLib(void);

/* Closes the link and releases everything it holds; the sensor counts as not connected. Safe
 * to call again, or after a failed qelInitLib. Returns 0. */
MORVANE_API int qelCloseLib(void);

/* 1 while the sensor is attached, else 0. */
MORVANE_API int isPwrSensorConnected(void);

/* Select the bulk endpoint (its address, 0x81 ... 0x8F for in, 0x01 ... 0x0F for out) that
 * exeScpiCmd uses from its next transfer on, until the next attach discovers the endpoints
 * again. They return the value given. */
MORVANE_API int setInEndpoint(int endpoint);
MORVANE_API int setOutEndpoint(int endpoint);

/* Returns 42; a probe that the library is loaded. */
MORVANE_API int fnusbdll(void);

/* ------------------------------------------------------------------------------------------
 * SCPI
 * ------------------------------------------------------------------------------------------ */

/* Sends command (a terminated UTF-16 string of at most 1012 bytes once in UTF-8, e.g.
 * "SYST:PRES" or "*IDN?") to the sensor. A query, a command containing '?', then requests the
 * answer (up to 1024 bytes) and reads it (up to 1001 bytes after its 12-byte header): answer
 * (room for 1002 characters) receives the text without its last byte, the line end,
 * terminated, and followed by a second zero character when the text has an even number of
 * characters. Of the answer's header only the byte count is read. When it announces more
 * bytes than arrived, answer holds all that arrived (its line end did not); when it announces
 * none, answer is "". The text ends at a zero byte. For a command that is not a query answer
 * becomes "".
 *   1  success
 *   0  a transfer failed (an answer message longer than the read overruns it) or an
 *      outgoing one was short, command or answer is NULL, or command is too long (then
 *      nothing is sent); answer is left untouched */
MORVANE_API int exeScpiCmd(const uint16_t *command, uint16_t *answer);

#ifdef __cplusplus
}
#endif

#endif
