/*
 * tarvik.h - USB link to the measurement board.
 *
 * The board's USB controller is an FX2. qelInitLib finds the board, loads the controller's
 * firmware when the board comes up without it, and waits for the board to answer with its
 * firmware running; the other calls then move register values, shared-memory words and FIFO
 * data over the board's bulk endpoints. Register and shared-memory words are 32-bit values at
 * 32-bit addresses, little-endian on the wire.
 *
 * The calls return the status codes below (TARVIK_OK ... TARVIK_USB_OTHER), except
 * isMeasHWReady and ReadCypressRevision.
 *
 * The board may leave and come back at any time: a departure makes the register and FIFO
 * calls answer TARVIK_NOT_READY until it is attached again. Call the functions from one thread.
 *
 * The firmware file is "fw.hex" (Intel HEX) in the directory of the running program's
 * executable, or the file the environment variable RF_FIRMWARE names when it is set and not
 * empty (for a program run by an interpreter, whose executable lies elsewhere). Only a regular
 * file (or a link to one) of at most 1 MB is read.
 *
 * This library and the power-sensor library both export qelInitLib and qelCloseLib: a program
 * that uses both loads each with dlopen() and takes the functions with dlsym() from its handle.
 */
#ifndef TARVIK_H
#define TARVIK_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(TARVIK_BUILDING)
#    define TARVIK_API __declspec(dllexport)
#  else
#    define TARVIK_API __declspec(dllimport)
#  endif
#else
#  define TARVIK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------------
 * Status codes
 * ------------------------------------------------------------------------------------------ */

enum {
    TARVIK_OK = 0,                    /* success */
    TARVIK_FIFO_TOO_LARGE = 50,       /* GetFifoData: more than 16384 bytes (4096 words), or a
                                         negative count, requested */
    TARVIK_FIFO_RECOVERED = 51,       /* GetFifoData: the read failed and the FIFO was
                                         recovered; no data */
    TARVIK_READ_FAILED = 52,          /* ReadSharedMemAddr: the request or the reply failed */
    TARVIK_NOT_READY = 53,            /* the board is not attached */
    TARVIK_USB_TIMEOUT = 56,          /* USB time-out */
    TARVIK_USB_DEVICE_NOT_FOUND = 57, /* the device is not found (it left the bus) */
    TARVIK_USB_STALL = 58,            /* the endpoint stalled */
    TARVIK_USB_OTHER = 59             /* any other USB failure */
};

/* ------------------------------------------------------------------------------------------
 * Link
 * ------------------------------------------------------------------------------------------ */

/* Opens the link: watches the bus for the board (vendor 0x04B4, product 0x8613 without
 * firmware, 0x1004 with it), waits up to 20 s for it; a board without firmware gets the
 * firmware from fw.hex and is waited for again, up to 20 s, as it re-enumerates. Calling it
 * while the link is open closes the link first.
 *   TARVIK_OK; TARVIK_USB_TIMEOUT when the board did not appear in time;
 *   TARVIK_USB_DEVICE_NOT_FOUND when it left again before it could be used; TARVIK_USB_OTHER
 *   when the link cannot be set up. On failure nothing stays open. */
TARVIK_API int qelInitLib(void);

/* Closes the link opened by qelInitLib and releases everything it holds. Safe to call again,
 * or after a failed qelInitLib. Returns 0. The readiness flag keeps its last value. */
TARVIK_API int qelCloseLib(void);

/* 1 while the board is attached, else 0. */
TARVIK_API int isMeasHWReady(void);

/* Halts the transfers on endpoints 0x02 and 0x86, then resets both pipes. Does not look at
 * readiness. Returns the status of the last reset: TARVIK_OK, TARVIK_USB_TIMEOUT ...
 * TARVIK_USB_OTHER. */
TARVIK_API int ClearUSB(void);

/* ------------------------------------------------------------------------------------------
 * Registers and shared memory
 * ------------------------------------------------------------------------------------------ */

/* Writes value to the 32-bit word at address: 8 bytes on endpoint 0x02 (address, value).
 * TARVIK_OK, TARVIK_NOT_READY, TARVIK_USB_TIMEOUT ... TARVIK_USB_OTHER. */
TARVIK_API int WriteSharedMemAddr(int address, int value);

/* Reads the 32-bit word at address into *value (not NULL): 4 bytes (the address) on 0x02,
 * then the 4-byte reply on 0x84.
 *   TARVIK_OK and the word; TARVIK_NOT_READY with *value = -1 when the board is not
 *   attached; TARVIK_READ_FAILED with *value = -1 when the request or the reply failed or
 *   the reply was short. */
TARVIK_API int ReadSharedMemAddr(int address, int *value);

/* Sends count words (count >= 0) from words as one block on endpoint 0x02, for the board
 * firmware to interpret. TARVIK_OK, TARVIK_NOT_READY, TARVIK_USB_TIMEOUT ...
 * TARVIK_USB_OTHER (TARVIK_USB_OTHER also for a negative count). */
TARVIK_API int WriteMultiple(const int *words, int count);

/* ------------------------------------------------------------------------------------------
 * FIFO
 * ------------------------------------------------------------------------------------------ */

/* Reads count 32-bit words (0 ... 4096) of acquisition data from the FIFO (endpoint 0x86)
 * into words, retrying a short read up to 10 times. When every read fails the FIFO is
 * recovered (up to 30 rounds of a register sequence and a 16-byte read) and words[0 ...
 * count-1] are zeroed.
 *   TARVIK_OK and the data (count 0 reads nothing); TARVIK_FIFO_TOO_LARGE without a transfer
 *   when count is out of range; TARVIK_NOT_READY when not attached; TARVIK_FIFO_RECOVERED
 *   when the FIFO was recovered; TARVIK_USB_TIMEOUT ... TARVIK_USB_OTHER when it could not
 *   be. */
TARVIK_API int GetFifoData(int count, int *words);

/* ------------------------------------------------------------------------------------------
 * Board firmware
 * ------------------------------------------------------------------------------------------ */

/* Fills text[0 ... 6] with the board firmware's 7-character revision ("1.04.02"); no
 * terminator is written. The first short reply since the library was loaded is read again
 * once. When the board does not answer, text becomes "X.00.01". Does not look at readiness.
 *   TARVIK_OK (also when the reply timed out); otherwise the USB status as the kit reports it
 *   (0x2000000F device not found, 0xC0000004 stall, ...). */
TARVIK_API int ReadCypressRevision(uint16_t *text);

#ifdef __cplusplus
}
#endif

#endif
