#!/usr/bin/env python3
"""A Modbus TCP server of pymodbus that holds the module's registers, for tq417-cli to read.

  pymodbus_tcp_server.py --port 5020 --station 1 --id 4660 --temps 253,-12,300,412

Exits 77 (skipped) when pymodbus is not installed.
"""
import argparse
import logging
import sys

SKIPPED = 77


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--station", type=int, default=1)
    ap.add_argument("--id", type=int, default=4660)
    ap.add_argument("--temps", default="253,-12,300,412", help="tenths of a degree")
    args = ap.parse_args()
    try:
        from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                        ModbusSlaveContext)
        from pymodbus.server import StartTcpServer
    except ImportError as e:
        print(f"pymodbus_tcp_server: skipped: {e.name or e} is not installed", file=sys.stderr)
        return SKIPPED
    logging.getLogger("pymodbus").setLevel(logging.CRITICAL)
    regs = [0] * 0x400
    regs[0x1E] = args.station
    regs[0x21] = args.id
    regs[0x20] = 318
    for i, t in enumerate(int(v) for v in args.temps.split(",")):
        regs[0x28 + i] = t & 0xFFFF
    # Addresses as on the wire: register 0x28 is address 0x28, not 0x29.
    store = ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, regs), zero_mode=True)
    StartTcpServer(context=ModbusServerContext(slaves=store, single=True),
                   address=("127.0.0.1", args.port))
    return 0


if __name__ == "__main__":
    sys.exit(main())
