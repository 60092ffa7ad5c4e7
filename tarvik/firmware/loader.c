/*
 * loader.c - the loader firmware for the measurement board's FX2.
 *
 * Downloaded into internal RAM by the boot ROM (vendor request 0xA0) and started by releasing
 * the CPU. It serves vendor request 0xA3, which the boot ROM does not know:
 *   0x40/0xA3  host to device: the data stage is written to memory from address wValue on
 *   0xC0/0xA3  device to host: memory from wValue on is sent back (for verification)
 * Memory is the 8051's XDATA space, so addresses from 0x2000 up reach the board's external
 * memory. Every other vendor request is answered with a stall; the standard requests stay
 * with the USB core (RENUM is left at 0), and so does 0xA0.
 *
 * The loader polls the setup-data interrupt request bit instead of using interrupts: it has
 * nothing else to do, and no interrupt vector has to be placed.
 *
 * Build: sdcc -mmcs51 --code-size 0x1000 loader.c  (see tarvik/CMakeLists.txt)
 */
#include <stdint.h>

#define XREG(addr) (*(volatile __xdata uint8_t *)(addr))

#define USBIRQ   XREG(0xE65D) /* USB interrupt requests; write 1 to clear */
#define EP0BCH   XREG(0xE68A) /* endpoint 0 byte count, high */
#define EP0BCL   XREG(0xE68B) /* endpoint 0 byte count, low; writing arms an OUT transfer */
#define EP0CS    XREG(0xE6A0) /* endpoint 0 control and status */
#define SETUPDAT ((volatile __xdata uint8_t *)0xE6B8) /* the 8 setup bytes */
#define EP0BUF   ((volatile __xdata uint8_t *)0xE740) /* the 64-byte endpoint 0 buffer */

#define bmSUDAV 0x01 /* USBIRQ: setup data available */
#define bmSTALL 0x01 /* EP0CS */
#define bmBUSY  0x02 /* EP0CS: the endpoint buffer belongs to the USB core */
#define bmHSNAK 0x80 /* EP0CS: write 1 to end the status stage */

#define REQUEST_MEMORY 0xA3
#define EP0_PACKET     64

/* The host recognises a running loader by this text in its image. */
__code const char loader_signature[] = "rfcore fx2 loader";

static void memory_out(__xdata uint8_t *p, uint16_t length)
{
    while (length) {
        uint8_t n, i;
        EP0BCL = 0; /* arm: accept the next data packet */
        while (EP0CS & bmBUSY)
            ;
        n = EP0BCL;
        if (n == 0 || n > length)
            break; /* a short or empty packet ends the data stage */
        for (i = 0; i < n; ++i)
            *p++ = EP0BUF[i];
        length -= n;
    }
}

static void memory_in(__xdata uint8_t *p, uint16_t length)
{
    while (length) {
        uint8_t n = length > EP0_PACKET ? EP0_PACKET : (uint8_t)length;
        uint8_t i;
        while (EP0CS & bmBUSY)
            ;
        for (i = 0; i < n; ++i)
            EP0BUF[i] = *p++;
        EP0BCH = 0;
        EP0BCL = n; /* hands the packet to the USB core */
        length -= n;
    }
}

static void setup_request(void)
{
    uint8_t type = SETUPDAT[0];
    uint16_t address = SETUPDAT[2] | ((uint16_t)SETUPDAT[3] << 8);
    uint16_t length = SETUPDAT[6] | ((uint16_t)SETUPDAT[7] << 8);

    if ((type & 0x60) != 0x40)
        return; /* not a vendor request: the USB core answers it */
    if (SETUPDAT[1] != REQUEST_MEMORY) {
        EP0CS |= bmSTALL;
        return;
    }
    if (type & 0x80)
        memory_in((__xdata uint8_t *)address, length);
    else
        memory_out((__xdata uint8_t *)address, length);
    EP0CS |= bmHSNAK;
}

void main(void)
{
    /* Keeps the signature in the image even if the compiler drops unused data. */
    volatile char first = loader_signature[0];
    (void)first;

    USBIRQ = bmSUDAV; /* forget a setup that the boot ROM saw */
    for (;;) {
        if (USBIRQ & bmSUDAV) {
            USBIRQ = bmSUDAV;
            setup_request();
        }
    }
}
