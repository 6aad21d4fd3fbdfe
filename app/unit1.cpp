// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/unit1.h"

#include "app/draw_scope.h"
#include "app/pictures.h"
#include "app/window_layout.h"
#include "dsp/sample_block.h"
#include "platform/vcl/message_dlg.h"
#include "platform/vcl/shell_execute.h"

#include <array>
#include <cstdio>
#include <string>

#ifndef QUARVEL_WEB_PAGE
#error "QUARVEL_WEB_PAGE (the maker's web page) must be defined by the build"
#endif

const char* MakerWebPage() { return QUARVEL_WEB_PAGE; }

namespace {

constexpr char kCloseQuestion[] = "Close Quarvel Audio DSP, and send me a Diploma ?";

// The effect switches, top to bottom; each caption is kept with its trailing
// blanks, which move the word left when it is centred.
struct EffectSwitchRow {
  TRxSwitch* TForm1::*part;
  const TControlPlace& place;
  const char* caption;
  TEffect effect;
};
constexpr std::array<EffectSwitchRow, 7> kEffectSwitches{{
    {&TForm1::RxSwitch2, WindowPlace::RxSwitch2, "Distortion     ", TEffect::Distortion},
    {&TForm1::RxSwitch3, WindowPlace::RxSwitch3, "Volume        ", TEffect::Volume},
    {&TForm1::RxSwitch4, WindowPlace::RxSwitch4, "RobotDist    ", TEffect::RobotDist},
    {&TForm1::RxSwitch5, WindowPlace::RxSwitch5, "NoiseGate   ", TEffect::NoiseGate},
    {&TForm1::RxSwitch6, WindowPlace::RxSwitch6, "Pitch            ", TEffect::Pitch},
    {&TForm1::RxSwitch7, WindowPlace::RxSwitch7, "Bumpy          ", TEffect::Bumpy},
    {&TForm1::RxSwitch8, WindowPlace::RxSwitch8, "Bumpyback ", TEffect::Bumpyback},
}};

// The sliders in the order they are made; TrackBar5 (Pitch) comes last but
// lies between TrackBar4 and TrackBar6 on the screen.
struct SliderRow {
  TTrackBar* TForm1::*part;
  const TControlPlace& place;
  TEffect effect;
};
constexpr std::array<SliderRow, 7> kSliders{{
    {&TForm1::TrackBar1, WindowPlace::TrackBar1, TEffect::Distortion},
    {&TForm1::TrackBar2, WindowPlace::TrackBar2, TEffect::Volume},
    {&TForm1::TrackBar3, WindowPlace::TrackBar3, TEffect::RobotDist},
    {&TForm1::TrackBar4, WindowPlace::TrackBar4, TEffect::NoiseGate},
    {&TForm1::TrackBar6, WindowPlace::TrackBar6, TEffect::Bumpy},
    {&TForm1::TrackBar7, WindowPlace::TrackBar7, TEffect::Bumpyback},
    {&TForm1::TrackBar5, WindowPlace::TrackBar5, TEffect::Pitch},
}};

// A new part of the window, named and placed as the layout says.
template <class Part>
Part* Placed(Part* part, const TControlPlace& place) {
  part->setObjectName(QString::fromUtf8(place.Name.data(), static_cast<qsizetype>(place.Name.size())));
  if constexpr (requires { part->SetBounds(0, 0, 0, 0); }) {
    part->SetBounds(place.Left, place.Top, place.Width, place.Height);
  } else {
    part->setGeometry(place.Left, place.Top, place.Width, place.Height);
  }
  return part;
}

TImage* MakeImage(TForm1* form, const TControlPlace& place, const char* picture) {
  auto* image = Placed(new TImage(form), place);
  image->LoadPicture(PicturePath(picture));
  return image;
}

TRxSwitch* MakeSwitch(TForm1* form, const TControlPlace& place, const char* caption, bool on) {
  auto* sw = Placed(new TRxSwitch(form), place);
  sw->SetColor(clNavy);
  sw->SetFontColor(clYellow);
  sw->LoadGlyphOff(PicturePath("switch-off.bmp"));
  sw->LoadGlyphOn(PicturePath("switch-on.bmp"));
  sw->SetCaption(caption);
  sw->SetStateOn(on);
  return sw;
}

TBitBtn* MakeButton(TForm1* form, const TControlPlace& place, const char* picture, void (TForm1::*handler)(TObject*)) {
  auto* button = Placed(new TBitBtn(form), place);
  button->LoadGlyph(PicturePath(picture));
  button->OnClick = [form, handler](TObject* sender) { (form->*handler)(sender); };
  return button;
}

TTrackBar* MakeSlider(TForm1* form, const SliderRow& row) {
  const TEffectRow& effect = EffectRow(row.effect);
  auto* slider = Placed(new TTrackBar(form), row.place);
  slider->SetRange(effect.Min, effect.Max);
  slider->SetPosition(effect.StartUp);
  return slider;
}

}  // namespace

TForm1::TForm1(TComponent* owner) : TForm(owner) {
  RegisterPictures();
  setObjectName(QStringLiteral("Form1"));
  SetCaption("Quarvel Audio DSP");
  SetOuterSize(WindowOuterSize.Width, WindowOuterSize.Height);
  SetClientSize(WindowClientSize.Width, WindowClientSize.Height);
  LoadIcon(PicturePath("icon.png"));
  MakeControls();
  MakeAudio();
  SetTabOrder({BitBtn1, TrackBar5, BitBtn4, BitBtn2, BitBtn3, TrackBar1, TrackBar2, TrackBar3, TrackBar4, TrackBar6,
               TrackBar7, RxSwitch1, RxSwitch2, RxSwitch3, RxSwitch4, RxSwitch5, RxSwitch6, RxSwitch7, RxSwitch8});
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
}

// In the order of the layout. The pictures, the scope box and the meter come
// first, so they lie beneath every switch, button and slider; among each
// group a later part lies above an earlier one.
void TForm1::MakeControls() {
  Image2 = MakeImage(this, WindowPlace::Image2, "background.bmp");
  Image2->SetAlign(alClient);
  Image1 = MakeImage(this, WindowPlace::Image1, "title.bmp");
  // Placed after loading, which sizes it to its picture.
  RxGIFAnimator1 = new TRxGIFAnimator(this);
  RxGIFAnimator1->LoadFromFile(QString::fromStdString(PicturePath("meter.gif")));
  Placed(RxGIFAnimator1, WindowPlace::RxGIFAnimator1);
  PaintBox1 = Placed(new TPaintBox(this), WindowPlace::PaintBox1);
  Image3 = MakeImage(this, WindowPlace::Image3, "smile.gif");

  RxSwitch1 = MakeSwitch(this, WindowPlace::RxSwitch1, "Graph ?", true);
  BitBtn1 = MakeButton(this, WindowPlace::BitBtn1, "button-start.bmp", &TForm1::BitBtn1Click);
  BitBtn2 = MakeButton(this, WindowPlace::BitBtn2, "button-stop.bmp", &TForm1::BitBtn2Click);
  BitBtn3 = MakeButton(this, WindowPlace::BitBtn3, "button-www.bmp", &TForm1::BitBtn3Click);
  BitBtn4 = MakeButton(this, WindowPlace::BitBtn4, "button-about.bmp", &TForm1::BitBtn4Click);
  for (const SliderRow& row : kSliders) this->*row.part = MakeSlider(this, row);
  for (const EffectSwitchRow& row : kEffectSwitches) {
    this->*row.part = MakeSwitch(this, row.place, row.caption, false);
  }
}

// Mono 8-bit sound (the components' default format) at the chain's rate,
// recorded in the chain's blocks.
void TForm1::MakeAudio() {
  EnhWaveIn1 = new TEnhWaveIn(this);
  EnhWaveIn1->SetSamples(SampleRate);
  EnhWaveIn1->SetBufferSize(BlockSize);
  EnhWaveIn1->SetMaxBuffers(6);
  EnhWaveIn1->OnData = [this](TObject* sender, char* data, std::int32_t size) { EnhWaveIn1Data(sender, data, size); };
  EnhWaveOut1 = new TEnhWaveOut(this);
  EnhWaveOut1->SetSamples(SampleRate);
}

// A state is on only when its switch's StateOn is exactly true.
TEffectSettings TForm1::SettingsFromControls() const {
  TEffectSettings settings;
  for (const EffectSwitchRow& row : kEffectSwitches) settings.*EffectRow(row.effect).On = (this->*row.part)->StateOn();
  for (const SliderRow& row : kSliders) settings.*EffectRow(row.effect).Amount = (this->*row.part)->Position();
  return settings;
}

void TForm1::BitBtn1Click(TObject*) {
  EnhWaveIn1->Start();
  EnhWaveOut1->Open();
}

void TForm1::BitBtn2Click(TObject*) {
  EnhWaveIn1->Stop();
  EnhWaveOut1->Close();
}

void TForm1::EnhWaveIn1Data(TObject*, char* data, std::int32_t size) {
  auto* samples = reinterpret_cast<std::uint8_t*>(data);
  if (!ProcessBlock(samples, size, EnhWaveIn1->BufferSize(), SettingsFromControls())) {
    TellDroppedBlock(size);
    return;
  }
  droppingBlocks_ = false;
  // The player copies the block; its result does not matter here, a block
  // is processed and drawn even when the output device is not open.
  EnhWaveOut1->Play(data, size);
  if (RxSwitch1->StateOn()) DrawScope(samples, size);
}

void TForm1::TellDroppedBlock(std::int32_t size) {
  // Once for a run of such blocks: the device hands on one every 46 ms.
  if (droppingBlocks_) return;
  droppingBlocks_ = true;
  std::fprintf(stderr, "quarvel: recorded blocks of %d bytes are dropped: the effects work on blocks of %d bytes\n",
               static_cast<int>(size), static_cast<int>(BlockSize));
}

void TForm1::FormClose(TObject*, TCloseAction& action) {
  for (TRxSwitch* sw : {RxSwitch1, RxSwitch2, RxSwitch3, RxSwitch4, RxSwitch5, RxSwitch6, RxSwitch7, RxSwitch8}) {
    sw->SetStateOn(false);
  }
  BitBtn2Click(this);
  const bool yes = MessageDlg(kCloseQuestion, mtConfirmation, mbYes | mbNo, 0) == mrYes;
  action = yes ? caFree : caNone;
}

void TForm1::BitBtn3Click(TObject*) { ShellExecuteA(this, "open", MakerWebPage(), nullptr, nullptr, SW_SHOWNORMAL); }

void TForm1::BitBtn4Click(TObject*) { ShellExecuteA(this, "open", "manual.html", nullptr, nullptr, SW_SHOWNORMAL); }

void TForm1::DrawScope(const std::uint8_t* data, std::int32_t size) {
  ::DrawScope(*PaintBox1, *RxGIFAnimator1, data, size);
}
