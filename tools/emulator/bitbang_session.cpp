#include "bitbang_session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "common/pty_speed.h"
#include "protocol/link_rates.h"
#include "uart_line.h"

namespace emulator {
namespace {

// Emit what is due every 5 ms. Unpaced streams wake as often because a
// pty master is not reliably woken for POLLOUT when the reader drains it.
constexpr double kStreamTick = 0.005;
constexpr int kUnpacedRefills = 32;  // 64 KiB of samples a tick at most
constexpr double kIdleTick = 0.2;
// Bytes a v3 still holds when the port stops taking them. Odd on purpose:
// a real overrun starts wherever the FIFO happens to fill, so it may cut a
// sample in two, and the pty's own buffer only ever takes even amounts
// from a stream made of whole samples.
constexpr std::size_t kOverrunFifoBytes = 255;
// The bridge passes the bus's bytes on at the host's line rate (8N1: ten
// bits a byte); what the USB side cannot take in time overruns the UART.
constexpr double kBridgeBytesPerSecond = bitbang::kBaud / 10.0;

ProtocolConfig protocol_config(const Options& o) {
  ProtocolConfig c;
  c.model = o.model;
  c.enter_after = o.enter_after;
  c.start_bitbang = o.start_bitbang;
  c.start_streaming = o.start_streaming;
  c.answer = bbio_answer(o);
  c.answer_from = o.reply_from;
  c.silent = o.silent;
  c.uart_bridge = !o.uart_bridge.empty();
  return c;
}

// Overruns are reported in samples, as they always were; a v3 may lose an
// odd number of bytes, which counts as the samples it touched.
std::uint64_t samples_worth(std::uint64_t bytes) { return (bytes + 1) / 2; }

bool due(double delay, double origin, double now) {
  return delay >= 0.0 && origin >= 0.0 && now >= origin + delay;
}

// Writes what the port takes; false when it took nothing more.
bool write_some(int fd, std::string& buf, std::uint64_t* counter) {
  if (buf.empty()) return true;
  const ssize_t n = ::write(fd, buf.data(), buf.size());
  if (n <= 0) return false;
  if (counter) *counter += static_cast<std::uint64_t>(n);
  buf.erase(0, static_cast<std::size_t>(n));
  return true;
}

ByteFaults byte_faults(const Options& o) {
  ByteFaults f;
  for (const auto pos : o.drop_bytes) f.drop_at(pos);
  for (const auto& [pos, value] : o.insert_bytes) f.insert_at(pos, value);
  return f;
}

}  // namespace

BitbangSession::BitbangSession(const Options& o, common::Pty& pty, EventLog& log,
                               const Clock& clock)
    : opt_(o),
      traits_(traits(o.model)),
      pty_(pty),
      log_(log),
      clock_(clock),
      proto_(protocol_config(o)),
      stream_(generator_for(o), stream_rate(o), !o.unpaced, traits_.uneven_depth),
      faults_(byte_faults(o)),
      packets_(packet_bytes(o), idle_flush(o)),
      brg_(bitbang::kBootBrg) {
  set_brg(o.brg > 0 && traits_.uart_link ? o.brg : bitbang::kBootBrg);
}

// Without --rate a v3 streams at the pace its UART gives.
void BitbangSession::set_brg(int brg) {
  brg_ = brg;
  if (traits_.uart_link && opt_.rate <= 0.0) stream_.set_rate(v3_stream_rate(device_baud()));
}

double BitbangSession::device_baud() const {
  return bitbang::DeviceBaud(static_cast<std::uint16_t>(brg_));
}

// Only a UART link garbles: a USB device's bytes are packets, whatever
// speed the host set. A pty whose speeds cannot be read is taken as matched.
std::string BitbangSession::as_host_hears(const std::string& bytes) {
  common::LineSpeeds speeds;
  if (!traits_.uart_link || bytes.empty() || !common::read_line_speeds(pty_.master(), speeds))
    return bytes;
  return received_as(bytes, device_baud(), speeds.host_receives);
}

std::string BitbangSession::as_device_hears(const std::string& bytes) {
  common::LineSpeeds speeds;
  if (!traits_.uart_link || !common::read_line_speeds(pty_.master(), speeds)) return bytes;
  if (rates_match(speeds.host_sends, device_baud())) return bytes;
  const std::string heard = received_as(bytes, speeds.host_sends, device_baud());
  log_.event("garbled", "host at " + std::to_string(speeds.host_sends) + " baud, device at " +
                            std::to_string(static_cast<long>(device_baud())) + ": " +
                            hex_bytes(bytes) + " heard as " + hex_bytes(heard));
  garbled_in_ += bytes.size();
  return heard;
}

void BitbangSession::run(const volatile std::sig_atomic_t& stop, const sigset_t& wait_mask) {
  log_.event("start", pty_.slave_path());
  log_.event("state", std::string(mode_name(proto_.mode())) + " (start)");
  if (brg_ != bitbang::kBootBrg)
    log_.event("baud", "BRG " + std::to_string(brg_) + ": " +
                           std::to_string(static_cast<long>(device_baud())) + " baud");
  if (proto_.mode() == Mode::Streaming) begin_stream();
  while (step(stop, wait_mask)) {
  }
  summary();
}

bool BitbangSession::step(const volatile std::sig_atomic_t& stop, const sigset_t& wait_mask) {
  const double now = clock_.now();
  if (LoopEnds(stop != 0, now, opt_.max_time, log_)) return false;
  if (!check_faults(now)) return false;
  finish_reboot(now);
  release_delayed(now);
  pump(now);
  deliver(now);
  return wait(now, wait_mask);
}

bool BitbangSession::check_faults(double now) {
  if (due(opt_.hangup_after, first_stream_, now)) {
    log_.event("fault", "hangup-after");
    pty_.hangup();
    log_.event("exit", "hangup");
    return false;
  }
  if (!muted_ && due(opt_.silent_after, first_stream_, now)) {
    log_.event("fault", "silent-after");
    muted_ = true;
    stream_out_.resize(stream_out_.size() % 2);
    packets_.clear();
    reply_out_.clear();
  }
  return true;
}

void BitbangSession::pump(double now) {
  if (proto_.mode() == Mode::Bridge && !muted_) bridge(now);
  if (proto_.mode() != Mode::Streaming || muted_) return;
  if (stream_.paced()) {
    if (waits_for_reader()) {
      stream_.hold(now);
      return;
    }
    const std::uint64_t owed = stream_.owed(now);
    const std::uint64_t now_n = std::min<std::uint64_t>(owed, waveform::kMaxSamples);
    make(static_cast<std::size_t>(now_n), now);
    drop(owed - now_n);
    return;
  }
  // Refill for as long as the port takes whole chunks, so an unpaced
  // stream runs at the reader's rate rather than one chunk per tick.
  for (int i = 0; i < kUnpacedRefills && stream_out_.empty(); ++i) {
    make(SampleStream::kUnpacedChunk, now);
    flush();
  }
}

// The device on the bus prints --uart-bridge's text without end; the
// firmware's loop copies each byte to the host as the UART brings it.
void BitbangSession::bridge(double now) {
  if (bridge_from_ < 0.0) bridge_from_ = now;
  const auto due = static_cast<std::uint64_t>((now - bridge_from_) * kBridgeBytesPerSecond);
  const std::string& text = opt_.uart_bridge;
  for (; bridged_ < due; ++bridged_) reply_out_ += text[bridged_ % text.size()];
  if (reply_out_.size() > kOverrunFifoBytes)
    reply_out_.erase(0, reply_out_.size() - kOverrunFifoBytes);
}

// Samples become bytes on the line, with the line's faults; a paced stream
// goes through the link's packets, an unpaced one straight to the port.
void BitbangSession::make(std::size_t samples, double now) {
  if (samples == 0) return;
  std::string bytes;
  stream_.produce(samples, bytes);
  std::vector<std::string> events;
  bytes = faults_.apply(bytes, events);
  for (const std::string& e : events) log_.event("fault", e);
  bytes = as_host_hears(bytes);
  if (stream_.paced()) packets_.push(bytes, now);
  else stream_out_ += bytes;
}

void BitbangSession::deliver(double now) {
  packets_.take_ready(now, stream_out_);
  flush();
  // Held bytes wait in the adapter or the host's driver: none are lost.
  if (stream_.paced() && traits_.byte_overruns && !holding_stream(now)) lose_backlog();
}

// A v4 hands its stream to its own USB stack, whose send waits while both
// of its packet buffers are full (the firmware's putda_cdc): with a packet
// the port has not taken, its loop measures nothing. It loses no sample;
// its stream falls behind the clock instead.
bool BitbangSession::waits_for_reader() const {
  return !traits_.byte_overruns && !stream_out_.empty() &&
         stream_out_.size() >= packets_.packet_bytes();
}

// A v3's UART never waits for the reader: beyond one packet in flight and
// what its FIFO holds, what the port cannot take now is lost, single bytes
// at a time, so the reader may fall out of step.
void BitbangSession::lose_backlog() {
  const std::size_t keep =
      std::min(stream_out_.size(), packets_.packet_bytes() + kOverrunFifoBytes);
  overruns_ += stream_out_.size() - keep;
  stream_out_.resize(keep);
}

void BitbangSession::drop(std::uint64_t samples) {
  stream_.skip(samples);
  overruns_ += 2 * samples;
}

void BitbangSession::flush() {
  if (pty_.master() < 0) return;
  if (holding_stream(clock_.now())) {
    // Only the first byte goes out before the wait ends (and no answer
    // overtakes the stream).
    if (late_byte_sent_ || stream_out_.empty()) return;
    std::string first = stream_out_.substr(0, 1);
    if (write_some(pty_.master(), first, &stream_bytes_)) {
      stream_out_.erase(0, 1);
      late_byte_sent_ = true;
    }
    return;
  }
  while (!stream_out_.empty() && write_some(pty_.master(), stream_out_, &stream_bytes_)) {
  }
  if (!replies_may_go()) return;
  while (!reply_out_.empty() && write_some(pty_.master(), reply_out_, nullptr)) {
  }
}

// Answers queue behind the stream bytes already made, as in the device.
bool BitbangSession::replies_may_go() const { return stream_out_.empty() && packets_.empty(); }

double BitbangSession::timeout(double now) const {
  double t = kIdleTick;
  const bool flowing = proto_.mode() == Mode::Streaming || proto_.mode() == Mode::Bridge;
  if (flowing && !muted_) t = kStreamTick;
  if (reboot_until_ >= 0.0) t = std::min(t, reboot_until_ - now);
  if (delayed_at_ >= 0.0) t = std::min(t, delayed_at_ - now);
  if (busy(now)) t = std::min(t, busy_until_ - now);
  if (holding_stream(now)) t = std::min(t, late_until_ - now);
  t = std::min(t, opt_.max_time - now);
  const double flush_in = packets_.until_flush(now);
  if (flush_in >= 0.0) t = std::min(t, flush_in);
  if (first_stream_ >= 0.0) {
    if (opt_.hangup_after >= 0.0) t = std::min(t, first_stream_ + opt_.hangup_after - now);
    if (opt_.silent_after >= 0.0 && !muted_)
      t = std::min(t, first_stream_ + opt_.silent_after - now);
  }
  return std::max(t, 0.0);
}

bool BitbangSession::wait(double now, const sigset_t& wait_mask) {
  // A busy device leaves its input in the port.
  pollfd p{pty_.master(), static_cast<short>(busy(now) ? 0 : POLLIN), 0};
  if ((!stream_out_.empty() && stream_may_go(now)) || (!reply_out_.empty() && replies_may_go()))
    p.events |= POLLOUT;
  const double t = timeout(now);
  timespec ts{static_cast<time_t>(t), static_cast<long>((t - std::floor(t)) * 1e9)};
  const int r = ::ppoll(&p, 1, &ts, &wait_mask);
  if (r < 0 && errno != EINTR) {
    log_.event("exit", std::string("poll: ") + std::strerror(errno));
    return false;
  }
  if (r > 0 && (p.revents & POLLIN)) return receive();
  return true;
}

bool BitbangSession::receive() {
  std::uint8_t buf[4096];
  // A slow device takes one byte at a time, the next only once it is done.
  const std::size_t want = opt_.reply_delay_ms > 0 ? 1 : sizeof buf;
  const ssize_t n = ::read(pty_.master(), buf, want);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (n <= 0) {
    log_.event("exit", n == 0 ? "read: end of file" : std::string("read: ") + std::strerror(errno));
    return false;
  }
  rx_bytes_ += static_cast<std::uint64_t>(n);
  log_.rx(buf, static_cast<std::size_t>(n));
  const std::string heard =
      as_device_hears(std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n)));
  std::string lost;
  for (std::size_t i = 0; i < heard.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(heard[i]);
    const double now = clock_.now();
    if (rebooting(now)) {
      lost += static_cast<char>(byte);
      continue;
    }
    const Mode before = proto_.mode();
    react(proto_.on_byte(byte), before, now);
  }
  if (!lost.empty()) {
    lost_in_reboot_ += lost.size();
    log_.event("lost", hex_bytes(lost) + " (rebooting)");
  }
  return true;
}

void BitbangSession::send_reply(const std::string& reply) {
  if (muted_) {
    log_.event("drop", escape(reply));
    return;
  }
  reply_out_ += as_host_hears(reply);
  log_.tx(reply);
}

// The firmware's RESET: nothing received is kept until the chip is up and
// has printed its banner; its prompt then counts zeros from 0.
void BitbangSession::finish_reboot(double now) {
  if (reboot_until_ < 0.0 || now < reboot_until_) return;
  reboot_until_ = -1.0;
  log_.event("reboot", "up, " + std::to_string(lost_in_reboot_) + " bytes lost");
  send_reply(traits_.restart_banner);
}

void BitbangSession::release_delayed(double now) {
  if (delayed_at_ < 0.0 || now < delayed_at_) return;
  delayed_at_ = -1.0;
  send_reply(delayed_reply_);
  delayed_reply_.clear();
}

void BitbangSession::react(const Reaction& r, Mode before, double now) {
  if (!r.reply.empty()) {
    if (opt_.reply_delay_ms > 0) {
      // The answer leaves after the delay, and the device takes its next
      // byte as long again after that.
      const double delay = opt_.reply_delay_ms / 1000.0;
      delayed_reply_ += r.reply;
      delayed_at_ = now + delay;
      busy_until_ = now + 2 * delay;
    } else {
      send_reply(r.reply);
    }
  }
  if (r.pin_command) log_.event("pins", r.why + ": a pin or power command in bitbang mode");
  if (r.brg >= 0) {
    set_brg(r.brg);
    log_.event("baud", "BRG " + std::to_string(r.brg) + ": " +
                           std::to_string(static_cast<long>(device_baud())) + " baud");
  }
  if (r.reboot) {
    // Every boot starts the UART at 115200.
    if (brg_ != bitbang::kBootBrg) set_brg(bitbang::kBootBrg);
    reboot_until_ = now + opt_.reset_ms / 1000.0;
    lost_in_reboot_ = 0;
    log_.event("reboot", "for " + std::to_string(opt_.reset_ms) + " ms");
  }
  if (!r.changed) return;
  if (before == Mode::Streaming) end_stream();
  log_.event("state", std::string(mode_name(proto_.mode())) + " (" + r.why + ")");
  if (proto_.mode() == Mode::Streaming) begin_stream();
}

void BitbangSession::begin_stream() {
  stream_.start(clock_.now());
  if (first_stream_ < 0.0 && opt_.first_byte_late_ms > 0)
    late_until_ = clock_.now() + opt_.first_byte_late_ms / 1000.0;
  if (first_stream_ < 0.0) first_stream_ = clock_.now();
  bytes_at_start_ = stream_bytes_;
  overruns_at_start_ = overruns_;
}

// An unpaced stream's samples not yet taken by the port were never made:
// they are abandoned, but the tail of one already begun still goes out.
// A v3 has one more sample on its way when the stopping byte arrives.
void BitbangSession::end_stream() {
  if (!stream_.paced()) {
    stream_.unmake(stream_out_.size() / 2);
    faults_.unmake(stream_out_.size() - stream_out_.size() % 2);
    stream_out_.resize(stream_out_.size() % 2);
  }
  if (traits_.sample_after_stop && !muted_) make(1, clock_.now());
  log_.event("stream",
             "sent=" + std::to_string((stream_bytes_ - bytes_at_start_) / 2) +
                 " dropped=" + std::to_string(samples_worth(overruns_ - overruns_at_start_)));
}

void BitbangSession::summary() {
  log_.event("summary", "rx_bytes=" + std::to_string(rx_bytes_) +
                            " samples_sent=" + std::to_string(stream_bytes_ / 2) +
                            " overruns=" + std::to_string(samples_worth(overruns_)) +
                            " garbled_rx=" + std::to_string(garbled_in_));
}

}  // namespace emulator
