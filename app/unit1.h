// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: eight switches and seven sliders that hold the effect
// settings, the Start, Stop, WWW and About buttons, the pictures, the scope
// box with its level meter, and the recorder and player. Each recorded block
// goes through EnhWaveIn1Data: the chain with the controls' settings, then
// the player, then (while "Graph ?" is on) the scope.

#include "dsp/chain.h"
#include "platform/vcl/bit_btn.h"
#include "platform/vcl/form.h"
#include "platform/vcl/gif_animator.h"
#include "platform/vcl/image.h"
#include "platform/vcl/paint_box.h"
#include "platform/vcl/rx_switch.h"
#include "platform/vcl/track_bar.h"
#include "wave/enhwave.h"

#include <cstdint>

class TForm1 : public TForm {
 public:
  // The window with every part made and set up as the layout gives it; no
  // device is opened.
  explicit TForm1(TComponent* owner);

  // The parts, owned by the window. The audio components are destroyed
  // first (closing their devices), then the controls.
  TEnhWaveIn* EnhWaveIn1 = nullptr;
  TEnhWaveOut* EnhWaveOut1 = nullptr;
  TBitBtn* BitBtn1 = nullptr;                // Start
  TBitBtn* BitBtn2 = nullptr;                // Stop
  TBitBtn* BitBtn3 = nullptr;                // WWW
  TBitBtn* BitBtn4 = nullptr;                // About
  TPaintBox* PaintBox1 = nullptr;            // the scope
  TImage* Image1 = nullptr;                  // title banner
  TTrackBar* TrackBar1 = nullptr;            // Distortion amount
  TTrackBar* TrackBar2 = nullptr;            // Volume amount
  TTrackBar* TrackBar3 = nullptr;            // RobotDist amount
  TTrackBar* TrackBar4 = nullptr;            // NoiseGate amount
  TImage* Image2 = nullptr;                  // background, fills the client area
  TTrackBar* TrackBar6 = nullptr;            // Bumpy amount
  TTrackBar* TrackBar7 = nullptr;            // Bumpyback amount
  TTrackBar* TrackBar5 = nullptr;            // Pitch amount
  TRxSwitch* RxSwitch1 = nullptr;            // "Graph ?"
  TRxSwitch* RxSwitch2 = nullptr;            // Distortion
  TRxSwitch* RxSwitch3 = nullptr;            // Volume
  TRxSwitch* RxSwitch4 = nullptr;            // RobotDist
  TRxSwitch* RxSwitch5 = nullptr;            // NoiseGate
  TRxSwitch* RxSwitch6 = nullptr;            // Pitch
  TRxSwitch* RxSwitch7 = nullptr;            // Bumpy
  TRxSwitch* RxSwitch8 = nullptr;            // Bumpyback
  TRxGIFAnimator* RxGIFAnimator1 = nullptr;  // level meter
  TImage* Image3 = nullptr;                  // smiling face

  // Start: the recorder's Start, then the player's Open.
  void BitBtn1Click(TObject* sender);
  // Stop: the recorder's Stop, then the player's Close.
  void BitBtn2Click(TObject* sender);
  // The recorder's data event: processes the block in place with the
  // controls' settings, plays it and, while "Graph ?" is on, draws it. A
  // block of any size but the recorder's BufferSize (the chain's BlockSize)
  // is neither played nor drawn; stderr says so once for each run of them.
  void EnhWaveIn1Data(TObject* sender, char* data, std::int32_t size);
  // Switches everything off, stops audio and asks whether to close: Yes
  // frees the window, any other answer keeps it.
  void FormClose(TObject* sender, TCloseAction& action);
  // WWW: opens the maker's web page with the desktop's handler.
  void BitBtn3Click(TObject* sender);
  // About: opens "manual.html" from the current working directory.
  void BitBtn4Click(TObject* sender);
  // The scope and the level meter for one processed block.
  void DrawScope(const std::uint8_t* data, std::int32_t size);

  // The effect settings as the switches and sliders hold them now.
  TEffectSettings SettingsFromControls() const;

 private:
  void MakeControls();
  void MakeAudio();
  // A recorded block of `size` bytes was dropped.
  void TellDroppedBlock(std::int32_t size);

  bool droppingBlocks_ = false;  // the last recorded block was dropped
};

// The maker's web page, opened by WWW.
const char* MakerWebPage();
