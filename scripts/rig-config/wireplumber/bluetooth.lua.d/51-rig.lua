-- SPDX-License-Identifier: GPL-3.0-or-later
-- The private PipeWire of the probe rig leaves Bluetooth devices alone.
bluez_monitor.enabled = false
