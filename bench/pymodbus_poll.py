#!/usr/bin/env python3
"""Polls the module's four temperature registers N times with pymodbus's serial or TCP client.

The figure beside tq417-cli's `watch --interval 0` and mbpoll in bench_cli: a third master on
the same line. Prints one line, `polls N ok N failed N seconds S polls_per_s R`, and exits 0;
exits 77 (skipped) when pymodbus or pyserial is not installed.

  pymodbus_poll.py --port /dev/pts/3 --baud 9600 --register 40 --registers 4 --count 300
  pymodbus_poll.py --port tcp://127.0.0.1:5020 ...       (Modbus TCP)
  pymodbus_poll.py --port rtu+tcp://127.0.0.1:5021 ...   (RTU frames over TCP)

bench_cli passes the register block from the device map, which it includes.
"""
import argparse
import logging
import sys
import time

SKIPPED = 77


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--port", required=True)
    ap.add_argument("--baud", type=int, default=9600)
    ap.add_argument("--station", type=int, default=1)
    ap.add_argument("--register", type=int, required=True, help="first holding register")
    ap.add_argument("--registers", type=int, required=True, help="how many to read")
    ap.add_argument("--count", type=int, default=300)
    # tq417-cli's default response timeout, so the masters wait alike.
    ap.add_argument("--timeout", type=float, default=0.3, help="seconds")
    args = ap.parse_args()

    network = args.port.startswith(("tcp://", "rtu+tcp://"))
    try:
        if network:
            from pymodbus.client import ModbusTcpClient
            from pymodbus.framer.rtu_framer import ModbusRtuFramer
        else:
            import serial  # noqa: F401  (pymodbus's serial client needs it)
            from pymodbus.client import ModbusSerialClient
    except ImportError as e:
        print(f"pymodbus_poll: skipped: {e.name or e} is not installed", file=sys.stderr)
        return SKIPPED

    # A failed poll is counted here; pymodbus's own log of it would only repeat that.
    logging.getLogger("pymodbus").setLevel(logging.CRITICAL)
    if network:
        scheme, _, where = args.port.partition("://")
        host, _, port = where.rpartition(":")
        if scheme == "rtu+tcp":
            client = ModbusTcpClient(host, port=int(port), framer=ModbusRtuFramer)
        else:
            client = ModbusTcpClient(host, port=int(port))
    else:
        client = ModbusSerialClient(port=args.port, baudrate=args.baud, parity="N", stopbits=1,
                                    bytesize=8)
    # pymodbus 3.0 takes whole seconds at construction (int(0.3) is 0: no wait at all), so the
    # timeout is set where the port is opened from.
    client.params.timeout = args.timeout
    if not client.connect():
        print(f"pymodbus_poll: cannot open {args.port}", file=sys.stderr)
        return 1
    ok = failed = 0
    start = time.monotonic()
    try:
        for _ in range(args.count):
            try:
                rr = client.read_holding_registers(args.register, args.registers,
                                                 slave=args.station)
                good = not rr.isError() and len(rr.registers) == args.registers
            except Exception:  # pymodbus raises for some garbled replies instead of returning one
                good = False
            if good:
                ok += 1
            else:
                failed += 1
    finally:
        seconds = time.monotonic() - start
        client.close()
    rate = args.count / seconds if seconds > 0 else 0.0
    print(f"polls {args.count} ok {ok} failed {failed} seconds {seconds:.3f} "
          f"polls_per_s {rate:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
