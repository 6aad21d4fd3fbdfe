-- SPDX-License-Identifier: GPL-3.0-or-later
-- The private PipeWire of the probe rig has only the devices the rig makes:
-- the machine's sound cards and cameras stay with the desktop.
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
