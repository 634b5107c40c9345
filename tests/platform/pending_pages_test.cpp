// The slots of the pages being written, raced as a batch and its ending race
// them: writers claim, publish and settle pages on many threads while the
// ending scans. Every page must be settled by exactly one side, and no page
// may be begun once the ending has begun.
#include "services/platform/pending_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zem::platform {
namespace {

// A page as a number; the two sides count what they settled.
struct NumberedPage {
  std::size_t Number = 0;
};

constexpr std::size_t kMostNumbers = 1 << 20;

struct Ledger {
  std::vector<std::atomic<int>> SettledBy = std::vector<std::atomic<int>>(kMostNumbers);
  std::atomic<std::size_t> NextNumber{1};
  // Set once the ending's scan has returned; a claim or a page made after
  // that would be a file that the ending never saw.
  std::atomic<bool> EndReturned{false};
  std::atomic<std::size_t> ClaimedAfterEnd{0};
  std::atomic<std::size_t> PublishedAfterEnd{0};
};

void Write(PendingPages<NumberedPage>& pages, Ledger& ledger) {
  for (;;) {
    const bool lateToClaim = ledger.EndReturned.load();
    auto* slot = pages.Claim();
    if (slot == nullptr) {
      if (pages.Ending()) return;
      continue;  // every slot busy for a moment
    }
    if (lateToClaim) ledger.ClaimedAfterEnd.fetch_add(1);
    const std::size_t number = ledger.NextNumber.fetch_add(1);
    if (number >= kMostNumbers) {
      pages.Abandon(*slot);
      return;
    }
    const bool lateToPublish = ledger.EndReturned.load();
    pages.Publish(*slot, NumberedPage{number});
    if (lateToPublish) ledger.PublishedAfterEnd.fetch_add(1);
    if (pages.BeginSettling(*slot)) {
      ledger.SettledBy[number].fetch_add(1);
      pages.Settled(*slot);
    }
  }
}

TEST(PendingPages, EveryPageIsSettledOnceAndNoneIsMadeBehindTheEnding) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto pages = std::make_unique<PendingPages<NumberedPage>>();
    auto ledger = std::make_unique<Ledger>();
    std::vector<std::thread> writers;
    for (int index = 0; index < 8; ++index) {
      writers.emplace_back([&] { Write(*pages, *ledger); });
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
    pages->End([&](const NumberedPage& page) { ledger->SettledBy[page.Number].fetch_add(1); },
               [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    ledger->EndReturned.store(true);
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(ledger->ClaimedAfterEnd.load(), 0U);
    EXPECT_EQ(ledger->PublishedAfterEnd.load(), 0U);
    const std::size_t published = std::min(ledger->NextNumber.load(), kMostNumbers);
    for (std::size_t number = 1; number < published; ++number) {
      ASSERT_EQ(ledger->SettledBy[number].load(), 1) << "page " << number;
    }
  }
}

}  // namespace
}  // namespace zem::platform
