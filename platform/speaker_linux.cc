// Tones on Linux: the evdev PC speaker, else KIOCSOUND on the tool's own virtual console, else one bell.
#include "platform/speaker.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/interrupted.h"
#include "platform/terminal.h"

namespace {

// Where the tones go, found at the first tone; none of them needs privileges.
enum class ToneDevice { kUnprobed, kEvdevSpeaker, kVirtualConsole, kBellOnly };

// The speaker's state for the run, in one place, so that a fresh run is one assignment.
struct SpeakerState {
  ToneDevice device = ToneDevice::kUnprobed;
  int speakerDescriptor = -1;  // the evdev speaker, where that is the device
  bool bellRungThisAlarm = false;
};
constinit SpeakerState speaker;

constexpr char kSpeakerEventDevice[] = "/dev/input/by-path/platform-pcspkr-event-spkr";
constexpr unsigned long kTimerHertz = 1193180;  // the PC's programmable interval timer

bool SpeakerTakesTones(int fd) {
  unsigned long soundBits = 0;
  return RetryInterrupted([&] { return ioctl(fd, EVIOCGBIT(EV_SND, sizeof soundBits), &soundBits); }) >= 0 &&
         (soundBits & (1UL << SND_TONE));
}

int SetConsoleTone(unsigned long period) {
  return RetryInterrupted([&] { return ioctl(TerminalDescriptor(), KIOCSOUND, period); });
}

void ProbeDevice() {
  const int fd = open(kSpeakerEventDevice, O_WRONLY | O_CLOEXEC);
  if (fd >= 0 && SpeakerTakesTones(fd)) {
    speaker.speakerDescriptor = fd;
    speaker.device = ToneDevice::kEvdevSpeaker;
    return;
  }
  if (fd >= 0) close(fd);
  const int tty = TerminalDescriptor();
  int mode;
  // KDGETMODE answers only on a virtual console; KIOCSOUND there is allowed to its own user.
  if (tty >= 0 && RetryInterrupted([&] { return ioctl(tty, KDGETMODE, &mode); }) == 0 && SetConsoleTone(0) == 0) {
    speaker.device = ToneDevice::kVirtualConsole;
    return;
  }
  speaker.device = ToneDevice::kBellOnly;
}

void SendSpeakerTone(unsigned hertz) {
  input_event event{};
  event.type = EV_SND;
  event.code = SND_TONE;
  event.value = static_cast<int>(hertz);
  RetryInterrupted([&] { return static_cast<int>(write(speaker.speakerDescriptor, &event, sizeof event)); });
}

void SystemStart(unsigned hertz) {
  if (speaker.device == ToneDevice::kUnprobed) ProbeDevice();
  switch (speaker.device) {
    case ToneDevice::kEvdevSpeaker:
      SendSpeakerTone(hertz);
      break;
    case ToneDevice::kVirtualConsole:
      SetConsoleTone(hertz ? kTimerHertz / hertz : 0);
      break;
    default:
      if (!speaker.bellRungThisAlarm) TerminalWrite("\a", 1);
      speaker.bellRungThisAlarm = true;
      break;
  }
}

void SystemStop() {
  if (speaker.device == ToneDevice::kEvdevSpeaker) SendSpeakerTone(0);
  if (speaker.device == ToneDevice::kVirtualConsole) SetConsoleTone(0);
  speaker.bellRungThisAlarm = false;
}

// Sleeps to an absolute deadline, so a signal (a break request) neither shortens nor stretches it.
void SystemWait(unsigned milliseconds) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace

const ToneOps kSystemToneOps{SystemStart, SystemStop, SystemWait};
