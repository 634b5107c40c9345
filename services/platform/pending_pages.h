// The pages being written that must not outlive an ending of the process (a
// signal on POSIX, the console's Ctrl+C on Windows): lock-free slots that the
// ending may scan while the threads that write the pages go on.
//
// A slot moves between its states by compare-and-swap only, so that exactly
// one side settles each page, the thread that writes it or the ending:
//
//   Free -> Claimed      a writer takes the slot before its file exists
//   Claimed -> Ready     the file exists; the slot's Page describes it
//   Claimed -> Free      the file could not be made
//   Ready -> Settling    the writer puts the page in place or removes it
//   Settling -> Free
//   Ready -> Taken       the ending removes the file; the slot stays Taken
//
// Once the ending has begun no slot is claimed any more, and the ending waits
// for the slots that are Claimed or Settling, whose writers are about to
// settle them, so that no file is made behind its scan and no name is
// removed after its writer has let it go (or freed it).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zem::platform {

template <typename Page>
class PendingPages {
 public:
  // One slot for each page being written at once: the option mode writes one
  // a thread, and caps its threads well below this.
  static constexpr std::size_t kSlots = 1100;
  // How long the ending waits, in pauses of the caller's choosing, for slots
  // whose writers are between two states; bounded so that an ending on a
  // thread that cannot make progress (a fault in the writer itself) still ends.
  static constexpr int kMostPauses = 3000;

  enum class State : std::uint32_t { Free = 0, Claimed = 1, Ready = 2, Settling = 3, Taken = 4 };

  // A cache line each: the writers change their slots' states on every
  // page, and two slots on one line would move it between their processors.
  class alignas(64) Slot {
   public:
    const Page& Held() const { return page_; }

   private:
    friend class PendingPages;
    std::atomic<State> state_{State::Free};
    Page page_{};
  };
  static_assert(std::atomic<State>::is_always_lock_free);

  // A free slot, now Claimed; nullptr when every slot is taken or the ending
  // has begun (Ending() tells which): then no file may be made.
  // A thread tries the slot of its last page first: a batch's writers then
  // keep to a slot each and never touch another's.
  Slot* Claim() {
    thread_local std::size_t last = 0;
    for (std::size_t tried = 0; tried < kSlots; ++tried) {
      const std::size_t index = (last + tried) % kSlots;
      Slot& slot = slots_[index];
      State expected = State::Free;
      if (!slot.state_.compare_exchange_strong(expected, State::Claimed)) continue;
      // The claim is seen by the ending's scan, or the ending is seen here.
      if (ending_.load()) {
        slot.state_.store(State::Free);
        return nullptr;
      }
      last = index;
      return &slot;
    }
    return nullptr;
  }
  bool Ending() const { return ending_.load(); }

  // The claimed slot's file now exists.
  void Publish(Slot& slot, const Page& page) {
    slot.page_ = page;
    slot.state_.store(State::Ready, std::memory_order_release);
  }
  // The claimed slot's file could not be made.
  void Abandon(Slot& slot) { slot.state_.store(State::Free); }

  // The writer settles its page; false when the ending has taken it, and
  // then the writer must leave the file, its name and its handle alone.
  bool BeginSettling(Slot& slot) {
    State expected = State::Ready;
    return slot.state_.compare_exchange_strong(expected, State::Settling);
  }
  void Settled(Slot& slot) { slot.state_.store(State::Free); }

  // Begins the ending and hands every Ready page to `remove(const Page&)`,
  // waiting with `pause()` for the slots in between. Only calls that a
  // signal handler may make.
  template <typename Remove, typename Pause>
  void End(Remove remove, Pause pause) {
    ending_.store(true);
    int pausesLeft = kMostPauses;
    for (Slot& slot : slots_) {
      for (;;) {
        State seen = slot.state_.load(std::memory_order_acquire);
        if (seen == State::Ready) {
          if (!slot.state_.compare_exchange_strong(seen, State::Taken)) continue;
          remove(slot.page_);
          break;
        }
        if ((seen != State::Claimed && seen != State::Settling) || pausesLeft == 0) break;
        --pausesLeft;
        pause();
      }
    }
  }

 private:
  Slot slots_[kSlots];
  // Read by every claim: a line of its own too.
  alignas(64) std::atomic<bool> ending_{false};
};

}  // namespace zem::platform
