"""An independent mDNS peer built on dnspython for the mDNS tests.

  mdns_peer.py receive READY_FILE INTERFACE_ADDRESS TIMEOUT
      joins 224.0.0.251 on the interface, then prints the first decoded
      response's records, one "TYPE OWNER DATA" line each, and exits 0.
  mdns_peer.py respond READY_FILE INTERFACE_ADDRESS TIMEOUT ADDRESS PORT [OWNER]
          [--from SOURCE_ADDRESS:SOURCE_PORT] [--to DESTINATION_ADDRESS]
      waits for a PTR query for _gb_runtime._tcp.local and answers it with a
      compressed response (PTR, SRV, TXT, A) sent to the group, or with
      --to by unicast to that address's port 5353; with --from the answer
      leaves from a socket bound there (port 0: any free port) instead of
      the group socket.
  mdns_peer.py wire [OWNER] ADDRESS PORT
      writes such a response to standard output as bytes.
"""
import socket
import struct
import sys
import time

import dns.flags
import dns.message
import dns.name
import dns.rdataclass
import dns.rdatatype
import dns.rdtypes.ANY.PTR
import dns.rdtypes.IN.SRV
import dns.rdtypes.ANY.TXT
import dns.rdtypes.IN.A
import dns.rrset

GROUP = "224.0.0.251"
PORT = 5353
SERVICE = dns.name.from_text("_gb_runtime._tcp.local.")
INSTANCE = dns.name.Name([b"GB Runtime"]).concatenate(SERVICE)
HOST = dns.name.from_text("gb_runtime.local.")


def name_of(text):
    labels = [label.encode() for label in text.rstrip(".").split(".")]
    return dns.name.Name(labels + [b""])


def response(address, port, owner=INSTANCE, with_a=True):
    message = dns.message.Message(id=0)
    message.flags = dns.flags.QR | dns.flags.AA
    IN = dns.rdataclass.IN

    def add(section, name, rdata):
        rrset = dns.rrset.RRset(name, IN, rdata.rdtype)
        rrset.update_ttl(120)
        rrset.add(rdata)
        section.append(rrset)

    add(message.answer, SERVICE, dns.rdtypes.ANY.PTR.PTR(IN, dns.rdatatype.PTR, owner))
    add(message.answer, owner, dns.rdtypes.IN.SRV.SRV(IN, dns.rdatatype.SRV, 0, 0, port, HOST))
    add(message.answer, owner, dns.rdtypes.ANY.TXT.TXT(IN, dns.rdatatype.TXT, [b"v=1"]))
    if with_a:
        add(message.additional, HOST, dns.rdtypes.IN.A.A(IN, dns.rdatatype.A, address))
    return message.to_wire()  # compresses names


def group_socket(interface):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", PORT))
    request = struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(interface))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, request)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(interface))
    return s


def ready(path):
    with open(path, "w") as f:
        f.write("ready\n")


def receive(ready_file, interface, timeout):
    s = group_socket(interface)
    ready(ready_file)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        s.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            data, _ = s.recvfrom(9000)
        except socket.timeout:
            break
        message = dns.message.from_wire(data)
        if not message.flags & dns.flags.QR:
            continue
        print(f"LENGTH {len(data)}")
        print(f"FLAGS {message.flags:#06x} ID {message.id}")
        for section in (message.answer, message.authority, message.additional):
            for rrset in section:
                for rdata in rrset:
                    print(dns.rdatatype.to_text(rrset.rdtype), rrset.name.to_text(), rrset.ttl,
                          dns.rdataclass.to_text(rrset.rdclass), rdata.to_text())
        return 0
    print("no response received", file=sys.stderr)
    return 1


def respond(ready_file, interface, timeout, address, port, owner, source=None, destination=None):
    s = group_socket(interface)
    sender = s
    if source is not None:
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sender.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sender.bind(source)
        sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(source[0]))
    ready(ready_file)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        s.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            data, _ = s.recvfrom(9000)
        except socket.timeout:
            break
        message = dns.message.from_wire(data)
        if message.flags & dns.flags.QR:
            continue
        if any(q.name == SERVICE and q.rdtype == dns.rdatatype.PTR for q in message.question):
            sender.sendto(response(address, port, owner), (destination or GROUP, PORT))
            print("answered")
            return 0
    print("no query received", file=sys.stderr)
    return 1


def main(argv):
    source = None
    destination = None
    rest = []
    i = 1
    while i < len(argv):
        if argv[i] == "--from":
            host, _, port = argv[i + 1].rpartition(":")
            source = (host, int(port))
            i += 2
        elif argv[i] == "--to":
            destination = argv[i + 1]
            i += 2
        else:
            rest.append(argv[i])
            i += 1
    argv = [argv[0]] + rest
    if argv[1] == "receive":
        return receive(argv[2], argv[3], float(argv[4]))
    if argv[1] == "respond":
        owner = name_of(argv[7]) if len(argv) > 7 else INSTANCE
        return respond(argv[2], argv[3], float(argv[4]), argv[5], int(argv[6]), owner, source, destination)
    if argv[1] == "wire":
        owner = name_of(argv[2]) if argv[2] else INSTANCE
        sys.stdout.buffer.write(response(argv[3], int(argv[4]), owner, with_a=len(argv) <= 5))
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
