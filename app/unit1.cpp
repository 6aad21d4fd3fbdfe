#include "app/unit1.h"

#include "app/draw_scope.h"
#include "app/pictures.h"
#include "platform/vcl/message_dlg.h"
#include "platform/vcl/shell_execute.h"

#include <array>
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
  const char* name;
  int top;
  const char* caption;
  TEffect effect;
};
constexpr std::array<EffectSwitchRow, 7> kEffectSwitches{{
    {&TForm1::RxSwitch2, "RxSwitch2", 40, "Distortion     ", TEffect::Distortion},
    {&TForm1::RxSwitch3, "RxSwitch3", 56, "Volume        ", TEffect::Volume},
    {&TForm1::RxSwitch4, "RxSwitch4", 72, "RobotDist    ", TEffect::RobotDist},
    {&TForm1::RxSwitch5, "RxSwitch5", 88, "NoiseGate   ", TEffect::NoiseGate},
    {&TForm1::RxSwitch6, "RxSwitch6", 104, "Pitch            ", TEffect::Pitch},
    {&TForm1::RxSwitch7, "RxSwitch7", 120, "Bumpy          ", TEffect::Bumpy},
    {&TForm1::RxSwitch8, "RxSwitch8", 136, "Bumpyback ", TEffect::Bumpyback},
}};

// The sliders in the order they are made; TrackBar5 (Pitch) comes last but
// lies between TrackBar4 and TrackBar6 on the screen.
struct SliderRow {
  TTrackBar* TForm1::*part;
  const char* name;
  int top;
  TEffect effect;
};
constexpr std::array<SliderRow, 7> kSliders{{
    {&TForm1::TrackBar1, "TrackBar1", 40, TEffect::Distortion},
    {&TForm1::TrackBar2, "TrackBar2", 56, TEffect::Volume},
    {&TForm1::TrackBar3, "TrackBar3", 72, TEffect::RobotDist},
    {&TForm1::TrackBar4, "TrackBar4", 88, TEffect::NoiseGate},
    {&TForm1::TrackBar6, "TrackBar6", 120, TEffect::Bumpy},
    {&TForm1::TrackBar7, "TrackBar7", 136, TEffect::Bumpyback},
    {&TForm1::TrackBar5, "TrackBar5", 104, TEffect::Pitch},
}};

template <class Part>
Part* Named(Part* part, const char* name) {
  part->setObjectName(QString::fromUtf8(name));
  return part;
}

TImage* MakeImage(TForm1* form, const char* name, QRect bounds, const char* picture) {
  auto* image = Named(new TImage(form), name);
  image->SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
  image->LoadPicture(PicturePath(picture));
  return image;
}

TRxSwitch* MakeSwitch(TForm1* form, const char* name, QRect bounds, const char* caption, bool on) {
  auto* sw = Named(new TRxSwitch(form), name);
  sw->SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
  sw->SetColor(clNavy);
  sw->SetFontColor(clYellow);
  sw->LoadGlyphOff(PicturePath("switch-off.bmp"));
  sw->LoadGlyphOn(PicturePath("switch-on.bmp"));
  sw->SetCaption(caption);
  sw->SetStateOn(on);
  return sw;
}

TBitBtn* MakeButton(TForm1* form, const char* name, int top, const char* picture, void (TForm1::*handler)(TObject*)) {
  auto* button = Named(new TBitBtn(form), name);
  button->SetBounds(0, top, 75, 25);
  button->LoadGlyph(PicturePath(picture));
  button->OnClick = [form, handler](TObject* sender) { (form->*handler)(sender); };
  return button;
}

TTrackBar* MakeSlider(TForm1* form, const SliderRow& row) {
  const TEffectRow& effect = EffectRow(row.effect);
  auto* slider = Named(new TTrackBar(form), row.name);
  slider->SetBounds(88, row.top, 105, 17);
  slider->SetRange(effect.Min, effect.Max);
  slider->SetPosition(effect.StartUp);
  return slider;
}

}  // namespace

TForm1::TForm1(TComponent* owner) : TForm(owner) {
  RegisterPictures();
  setObjectName(QStringLiteral("Form1"));
  SetCaption("Quarvel Audio DSP");
  SetOuterSize(338, 301);
  SetClientSize(330, 274);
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
  Image2 = MakeImage(this, "Image2", {0, 0, 330, 274}, "background.bmp");
  Image2->SetAlign(alClient);
  Image1 = MakeImage(this, "Image1", {0, 0, 329, 33}, "title.bmp");
  RxGIFAnimator1 = Named(new TRxGIFAnimator(this), "RxGIFAnimator1");
  RxGIFAnimator1->LoadFromFile(QString::fromStdString(PicturePath("meter.gif")));
  RxGIFAnimator1->setGeometry(296, 184, 31, 86);
  PaintBox1 = Named(new TPaintBox(this), "PaintBox1");
  PaintBox1->setGeometry(80, 184, 209, 89);
  Image3 = MakeImage(this, "Image3", {208, 48, 105, 105}, "smile.gif");

  RxSwitch1 = MakeSwitch(this, "RxSwitch1", {80, 168, 65, 17}, "Graph ?", true);
  BitBtn1 = MakeButton(this, "BitBtn1", 176, "button-start.bmp", &TForm1::BitBtn1Click);
  BitBtn2 = MakeButton(this, "BitBtn2", 200, "button-stop.bmp", &TForm1::BitBtn2Click);
  BitBtn3 = MakeButton(this, "BitBtn3", 224, "button-www.bmp", &TForm1::BitBtn3Click);
  BitBtn4 = MakeButton(this, "BitBtn4", 248, "button-about.bmp", &TForm1::BitBtn4Click);
  for (const SliderRow& row : kSliders) this->*row.part = MakeSlider(this, row);
  for (const EffectSwitchRow& row : kEffectSwitches) {
    this->*row.part = MakeSwitch(this, row.name, {0, row.top, 81, 17}, row.caption, false);
  }
}

void TForm1::MakeAudio() {
  EnhWaveIn1 = new TEnhWaveIn(this);
  EnhWaveIn1->SetSamples(44100);
  EnhWaveIn1->SetMaxBuffers(6);
  EnhWaveIn1->OnData = [this](TObject* sender, char* data, std::int32_t size) { EnhWaveIn1Data(sender, data, size); };
  EnhWaveOut1 = new TEnhWaveOut(this);
  EnhWaveOut1->SetSamples(44100);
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
  if (!ProcessBlock(samples, size, EnhWaveIn1->BufferSize(), SettingsFromControls())) return;
  // The player copies the block; its result does not matter here, a block
  // is processed and drawn even when the output device is not open.
  EnhWaveOut1->Play(data, size);
  if (RxSwitch1->StateOn()) DrawScope(samples, size);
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
