"""Cross-check of the USBTMC messages against pyvisa-py's host-side builders.

Runs SCPI commands through exeScpiCmd on the simulated sensor (morvane_wire_dump, its path
the first argument) and compares every message on the wire with pyvisa-py:
- each command with BulkOutMessage.build_array(tag, eom=1, text): header, payload, padding;
- each answer request with BulkInMessage.build_array(tag, 1024, None);
- each answer, parsed with BulkInMessage.from_bytes, against the text exeScpiCmd returned
  (the answer's data without its line end), and the zero character that pads the answer to
  an even count.
The tags are ours (2 ... 255, then 2); pyvisa-py's own sequence runs 1 ... 255, then 1, so
the tag sequence is checked against its rule everywhere but at the wrap.
"""
import subprocess
import sys

from pyvisa_py.protocols.usbtmc import BulkInMessage, BulkOutMessage, MsgID
from rfpeer import Checker


def pyvisa_next_tag(tag):
    return (tag % 255) + 1


def main():
    dump = sys.argv[1]
    commands = ["*IDN?", "SYST:PRES", "", "A", "AB", "ABC", "ABCD", "MEAS:POW?", "UNIT:POW W",
                "MEAS:POW?", "UNIT:POW?", "SYST:ERR?", "*OPC?", "UNIT:POW \u00b5W", "SYST:ERR?", "SENS:FREQ 1e9",
                "SENS:FREQ?", "x" * 1011, "y" * 1012, "SYST:ERR?"]
    # Start near the wrap so that the run crosses 255 -> 2.
    args = [dump, "--counter", "240"] + [c.encode("utf-16-be").hex() for c in commands]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout.splitlines()

    chk = Checker()
    # A fresh process: the first message after load carries bTag 2.
    first = subprocess.run([dump, "*IDN?".encode("utf-16-be").hex()], check=True, capture_output=True,
                           text=True).stdout.split()
    chk.ok("first message after load", bytes.fromhex(first[3]) == BulkOutMessage.build_array(2, 1, b"*IDN?"),
           first[3])

    groups, current = [], []
    for line in out:
        if line.startswith("result "):
            groups.append((current, line.split()))
            current = []
        else:
            current.append(line.split())
    chk.ok("one result per command", len(groups) == len(commands), "%d" % len(groups))

    tags = []
    for command, (transfers, result) in zip(commands, groups):
        name = repr(command[:12])
        text = command.encode("utf-8")
        query = "?" in command
        chk.ok(name + " transfers", len(transfers) == (3 if query else 1) and result[1] == "1",
               "%d transfers, result %s" % (len(transfers), result[1]))
        if len(transfers) != (3 if query else 1):
            continue
        sent = bytes.fromhex(transfers[0][3])
        tag = sent[1]
        tags.append(tag)
        chk.ok(name + " command", sent == BulkOutMessage.build_array(tag, 1, text),
               "%d bytes" % len(sent))
        answer_units = bytes.fromhex(result[2])
        if not query:
            chk.ok(name + " empty answer", answer_units[:2] == b"\0\0")
            continue
        request = bytes.fromhex(transfers[1][3])
        tags.append(request[1])
        chk.ok(name + " request", request == BulkInMessage.build_array(request[1], 1024, None))
        message = BulkInMessage.from_bytes(bytes.fromhex(transfers[2][3]))
        chk.ok(name + " answer header", message.msgid == MsgID.dev_dep_msg_in and
               message.btag == request[1] and message.btaginverse == (~request[1] & 0xFF) and
               message.transfer_size == len(message.data) and message.data.endswith(b"\n"))
        want = message.data[:-1].decode("utf-8")
        units = [int.from_bytes(answer_units[i:i + 2], "big") for i in range(0, len(answer_units), 2)]
        got = "".join(chr(u) for u in units[:-2])
        pad_ok = units[-2] == 0 and units[-1] == (0 if len(want) % 2 == 0 else 0xAAAA)
        chk.ok(name + " answer text", got == want and pad_ok, repr(got[:30]))

    bad = [i for i in range(1, len(tags))
           if tags[i] != (2 if tags[i - 1] == 255 else pyvisa_next_tag(tags[i - 1]))]
    chk.ok("tags follow pyvisa-py's rule but wrap to 2", not bad and tags[0] == 241 and 2 in tags,
           "%s" % tags)
    chk.done()


if __name__ == "__main__":
    main()
