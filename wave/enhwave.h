// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The wave components: the recorder, the player, and the types they share.

#include "wave/enh_wave_in.h"
#include "wave/enh_wave_out.h"
#include "wave/wave_format.h"
#include "wave/wave_types.h"
