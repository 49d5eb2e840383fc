#!/usr/bin/env python3
"""The lab's name responder: answers, for one host, the questions a sweep asks about names.

  name_responder.py --ip IP [--mdns NAME] [--netbios NAME] [--mac MAC]

--mdns: a multicast-DNS responder on UDP 5353 that answers legacy unicast questions (from a
port other than 5353) for the PTR record of IP's reverse name with NAME, to the asking port,
the question repeated, as RFC 6762 asks of such answers. Other questions get no answer.
--netbios: a NetBIOS name service on UDP 137 that answers node status requests with the names
NAME<00> (unique), WORKGROUP<00> (group) and NAME<20> (unique), and MAC in its statistics.
Runs in the host's namespace until it is ended.
"""
import argparse
import select
import socket
import struct
import sys


def reverse_name(ip):
    return ".".join(reversed(ip.split("."))) + ".in-addr.arpa"


def encode_name(name):
    out = b""
    for label in name.rstrip(".").split("."):
        out += bytes([len(label)]) + label.encode()
    return out + b"\x00"


def read_question(message):
    """(labels as a dotted lower-case name, qtype, qclass, end) of the first question."""
    at = 12
    labels = []
    while True:
        length = message[at]
        if length == 0:
            at += 1
            break
        if length & 0xC0:
            raise ValueError("compressed question")
        labels.append(message[at + 1:at + 1 + length].decode("ascii", "replace"))
        at += 1 + length
    qtype, qclass = struct.unpack("!HH", message[at:at + 4])
    return ".".join(labels).lower(), qtype, qclass, at + 4


def mdns_answer(message, ip, name):
    if len(message) < 12:
        return None
    ident, flags, qdcount = struct.unpack("!HHH", message[:6])
    if flags & 0x8000 or qdcount < 1:
        return None
    qname, qtype, qclass, end = read_question(message)
    if qname != reverse_name(ip) or qtype not in (12, 255) or (qclass & 0x7FFF) != 1:
        return None
    question = message[12:end]
    rdata = encode_name(name)
    # Legacy unicast: the id kept, the question repeated, TTL at most 10 s, no cache-flush bit.
    answer = encode_name(reverse_name(ip)) + struct.pack("!HHIH", 12, 1, 10, len(rdata)) + rdata
    return struct.pack("!HHHHHH", ident, 0x8400, 1, 1, 0, 0) + question + answer


def netbios_answer(message, name, mac):
    if len(message) < 12:
        return None
    ident, flags, qdcount = struct.unpack("!HHH", message[:6])
    if flags & 0x8000 or qdcount < 1:
        return None
    qname_end = 12
    while message[qname_end] != 0:
        qname_end += 1 + message[qname_end]
    qname = message[12:qname_end + 1]
    qtype, = struct.unpack("!H", message[qname_end + 1:qname_end + 3])
    if qtype != 0x21:
        return None
    entries = [(name, 0x00, 0x0400), ("WORKGROUP", 0x00, 0x8400), (name, 0x20, 0x0400)]
    rdata = bytes([len(entries)])
    for entry_name, suffix, entry_flags in entries:
        rdata += entry_name.upper().encode()[:15].ljust(15, b" ") + bytes([suffix])
        rdata += struct.pack("!H", entry_flags)
    rdata += bytes.fromhex(mac.replace(":", "")) + bytes(40)
    answer = qname + struct.pack("!HHIH", 0x21, 1, 0, len(rdata)) + rdata
    return struct.pack("!HHHHHH", ident, 0x8400, 0, 1, 0, 0) + answer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ip", required=True)
    parser.add_argument("--mdns")
    parser.add_argument("--netbios")
    parser.add_argument("--mac", default="02:00:00:00:00:00")
    options = parser.parse_args()
    sockets = {}
    if options.mdns:
        mdns = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        mdns.bind((options.ip, 5353))
        sockets[mdns] = "mdns"
    if options.netbios:
        netbios = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        netbios.bind((options.ip, 137))
        sockets[netbios] = "netbios"
    if not sockets:
        print("name_responder: nothing to answer", file=sys.stderr)
        return 2
    while True:
        ready, _, _ = select.select(list(sockets), [], [])
        for sock in ready:
            message, peer = sock.recvfrom(2048)
            try:
                if sockets[sock] == "mdns":
                    if peer[1] == 5353:
                        continue  # a multicast-style question; only legacy unicast here
                    reply = mdns_answer(message, options.ip, options.mdns)
                else:
                    reply = netbios_answer(message, options.netbios, options.mac)
            except (ValueError, IndexError, struct.error):
                reply = None
            if reply:
                sock.sendto(reply, peer)


if __name__ == "__main__":
    sys.exit(main())
