#include "platform/uart8250.h"

#include <utility>

namespace pc {

namespace {
// Modem status lines are sampled this often between reads of the register.
constexpr uint64_t MODEM_STATUS_INTERVAL_US = 10000;
}  // namespace

Uart8250::Uart8250(uint16_t base, int irq, SerialLine* line, std::function<void()> irq_changed)
    : base_(base), irq_(irq), line_(line), irq_changed_(std::move(irq_changed)) {
  sent_format_ = format();
  line_->set_format(sent_format_);
  line_->set_control(false, false);
  sent_control_ = 0;
  refresh_modem_status();
  msr_ &= 0xF0;  // no change is pending at power-on
}

LineFormat Uart8250::format() const {
  LineFormat f;
  f.baud = CLOCK_DIVISOR_BASE / (divisor_ == 0 ? 65536u : divisor_);
  f.data_bits = 5 + (lcr_ & 0x03);
  if (!(lcr_ & 0x08)) {
    f.parity = 'N';
  } else if (lcr_ & 0x20) {
    f.parity = (lcr_ & 0x10) ? 'S' : 'M';
  } else {
    f.parity = (lcr_ & 0x10) ? 'E' : 'O';
  }
  f.stop_bits = (lcr_ & 0x04) ? 2 : 1;
  return f;
}

uint64_t Uart8250::character_time_us() const {
  const LineFormat f = format();
  const uint64_t bits = 1 + f.data_bits + (f.parity == 'N' ? 0 : 1) + f.stop_bits;
  const uint64_t divisor = divisor_ == 0 ? 65536u : divisor_;
  // bits * 16 * divisor / 1843200 Hz, in microseconds, rounded up.
  return (bits * divisor * 1000000 + CLOCK_DIVISOR_BASE - 1) / CLOCK_DIVISOR_BASE;
}

void Uart8250::line_settings_changed() {
  const LineFormat f = format();
  if (f != sent_format_) {
    sent_format_ = f;
    line_->set_format(f);
  }
}

void Uart8250::refresh_modem_status() {
  const uint8_t lines = line_->modem_status() & 0xF0;
  const uint8_t old = msr_ & 0xF0;
  uint8_t delta = msr_ & 0x0F;
  if ((lines ^ old) & LINE_CTS) delta |= 0x01;
  if ((lines ^ old) & LINE_DSR) delta |= 0x02;
  if ((old & LINE_RI) && !(lines & LINE_RI)) delta |= 0x04;  // trailing edge of ring
  if ((lines ^ old) & LINE_DCD) delta |= 0x08;
  msr_ = lines | delta;
}

uint8_t Uart8250::interrupt_identification() const {
  if ((ier_ & IER_LINE) && (lsr_ & LSR_ERRORS)) return 0x06;
  if ((ier_ & IER_RX) && (lsr_ & LSR_DATA_READY)) return 0x04;
  if ((ier_ & IER_TX) && thr_interrupt_) return 0x02;
  if ((ier_ & IER_MODEM) && (msr_ & 0x0F)) return 0x00;
  return 0x01;
}

// The one place the interrupt line is worked out, after anything that may have changed it.
void Uart8250::update_irq() {
  const bool line = (mcr_ & MCR_OUT2) && interrupt_identification() != 0x01;
  if (line == irq_line_) return;
  irq_line_ = line;
  if (irq_changed_) irq_changed_();
}

uint8_t Uart8250::read(int offset, uint64_t now_us) {
  pass_time(now_us);
  const uint8_t value = read_register(offset);
  update_irq();
  return value;
}

void Uart8250::write(int offset, uint8_t value, uint64_t now_us) {
  pass_time(now_us);
  write_register(offset, value, now_us);
  update_irq();
}

bool Uart8250::advance(uint64_t now_us) {
  const bool changed = pass_time(now_us);
  update_irq();
  return changed;
}

uint8_t Uart8250::read_register(int offset) {
  switch (offset) {
    case DATA:
      if (lcr_ & LCR_DLAB) return divisor_ & 0xFF;
      lsr_ &= ~LSR_DATA_READY;
      return rbr_;
    case IER:
      if (lcr_ & LCR_DLAB) return divisor_ >> 8;
      return ier_;
    case IIR: {
      const uint8_t iir = interrupt_identification();
      if (iir == 0x02) thr_interrupt_ = false;  // reading IIR acknowledges the THRE interrupt
      return iir;
    }
    case LCR:
      return lcr_;
    case MCR:
      return mcr_;
    case LSR: {
      const uint8_t value = lsr_;
      lsr_ &= ~LSR_ERRORS;  // the error bits clear when read
      return value;
    }
    case MSR: {
      refresh_modem_status();
      const uint8_t value = msr_;
      msr_ &= 0xF0;
      return value;
    }
    default:
      return scratch_;
  }
}

void Uart8250::write_register(int offset, uint8_t value, uint64_t now_us) {
  switch (offset) {
    case DATA:
      if (lcr_ & LCR_DLAB) {
        divisor_ = (divisor_ & 0xFF00) | value;
        line_settings_changed();
        return;
      }
      thr_interrupt_ = false;
      if (tx_busy_ || tx_held_ || !line_->ready_to_send()) {
        tx_held_ = true;  // replaces anything written earlier and not yet moved on
        tx_held_byte_ = value;
      } else {
        // The shift register is free: the character moves into it at once, and the holding
        // register is empty again for the next while this one goes out.
        start_transmit(value, now_us);
        thr_interrupt_ = true;
      }
      update_transmitter_status();
      return;
    case IER:
      if (lcr_ & LCR_DLAB) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
        line_settings_changed();
        return;
      }
      // Enabling the THRE interrupt while the holding register is empty raises it at once.
      if ((value & IER_TX) && !(ier_ & IER_TX) && (lsr_ & LSR_THR_EMPTY)) thr_interrupt_ = true;
      ier_ = value & 0x0F;
      return;
    case LCR:
      lcr_ = value;
      line_settings_changed();
      return;
    case MCR: {
      mcr_ = value & 0x1F;
      const uint8_t control = mcr_ & (MCR_DTR | MCR_RTS);
      if (control != sent_control_) {
        sent_control_ = control;
        line_->set_control(control & MCR_DTR, control & MCR_RTS);
      }
      return;
    }
    case SCRATCH:
      scratch_ = value;
      return;
    default:
      return;  // IIR, LSR and MSR are read-only on the 8250
  }
}

void Uart8250::start_transmit(uint8_t byte, uint64_t start_us) {
  line_->transmit(byte);
  tx_busy_ = true;
  tx_done_us_ = start_us + character_time_us();
}

// THRE: the holding register is empty. TEMT: the shift register too.
void Uart8250::update_transmitter_status() {
  lsr_ &= ~(LSR_THR_EMPTY | LSR_TX_EMPTY);
  if (!tx_held_) lsr_ |= LSR_THR_EMPTY;
  if (!tx_held_ && !tx_busy_) lsr_ |= LSR_TX_EMPTY;
}

bool Uart8250::pass_time(uint64_t now_us) {
  bool changed = false;
  while (tx_busy_ && now_us >= tx_done_us_) {
    changed = true;
    if (tx_held_ && line_->ready_to_send()) {
      // The held character follows the last stop bit at once: back-to-back characters go
      // exactly one character time apart.
      tx_held_ = false;
      start_transmit(tx_held_byte_, tx_done_us_);
      thr_interrupt_ = true;
    } else {
      tx_busy_ = false;
    }
  }
  // A character the line could not take yet leaves as soon as it can.
  if (tx_held_ && !tx_busy_ && line_->ready_to_send()) {
    changed = true;
    tx_held_ = false;
    start_transmit(tx_held_byte_, now_us);
    thr_interrupt_ = true;
  }
  update_transmitter_status();
  if (now_us >= status_read_us_ + MODEM_STATUS_INTERVAL_US) {
    status_read_us_ = now_us;
    const uint8_t before = msr_;
    refresh_modem_status();
    if (msr_ != before) changed = true;
  }
  // One character at a time: the next is taken only once the program has read the last one,
  // and no sooner than one character time after it.
  if (!(lsr_ & LSR_DATA_READY) && now_us >= rx_ready_us_) {
    uint8_t byte = 0;
    uint8_t errors = 0;
    if (line_->receive(byte, errors)) {
      rbr_ = byte;
      lsr_ |= LSR_DATA_READY | (errors & LSR_ERRORS);
      rx_ready_us_ = now_us + character_time_us();
      changed = true;
    }
  }
  return changed;
}

uint64_t Uart8250::next_event_us(uint64_t now_us) const {
  uint64_t next = NEVER;
  if (tx_busy_) next = tx_done_us_;
  // A character that arrives while the receiver is still pacing the last one is taken then.
  if (!(lsr_ & LSR_DATA_READY) && rx_ready_us_ > now_us && rx_ready_us_ < next) {
    next = rx_ready_us_;
  }
  return next;
}

}  // namespace pc
