// An article of a gigabyte converts: the module's memory holds a piece of it
// at a time, and the page is put together at its final size (a page grown
// by doubling inside the module's 4 GiB would not fit beside the article).
import assert from "node:assert/strict";
import { test } from "node:test";

import { convertBytes, load } from "zem-forum-code";

const GIGABYTE = 1 << 30;
const options = { fragment: true, emoticons: true };
const repeated = (bytes, times) => Buffer.alloc(bytes.length * times, bytes);
const same = (bytes, wanted) => Buffer.compare(bytes, wanted) === 0;

// The page of a block repeated k times is the block's page with one part of
// it (what each further block adds) repeated: the page as head, part, tail.
function pageParts(block) {
  const one = convertBytes(block, options);
  const two = convertBytes(repeated(block, 2), options);
  const partLength = two.length - one.length;
  let head = 0;
  while (head < one.length && one[head] === two[head]) ++head;
  for (; head >= 0; --head) {
    const tail = one.subarray(head);
    if (same(two.subarray(head + partLength), tail)) {
      return { head: one.subarray(0, head), part: two.subarray(head, head + partLength), tail };
    }
  }
  throw new Error("the page of two blocks is not the page of one with a part added");
}

test("an article of a gigabyte gives its whole page", async () => {
  await load();
  const paragraph = "[b]Forum[/b] code :) with [url=https://example.org/]a link[/url], "
    + "[i]slanted[/i] and <plain> text; ".repeat(3) + "\r\n\r\n";
  const block = Buffer.from(paragraph.repeat(Math.ceil(4096 / paragraph.length)));
  const { head, part, tail } = pageParts(block);
  const three = convertBytes(repeated(block, 3), options);
  assert.ok(same(three, Buffer.concat([head, part, part, tail])), "three blocks");

  const blocks = Math.ceil(GIGABYTE / block.length);
  let article = repeated(block, blocks);
  const page = convertBytes(article, options);
  article = null;
  assert.equal(page.length, head.length + part.length * (blocks - 1) + tail.length);
  assert.ok(same(page.subarray(0, head.length), head), "the head");
  for (let at = head.length; at < page.length - tail.length; at += part.length) {
    if (!same(page.subarray(at, at + part.length), part)) {
      assert.fail(`the page differs in the part at byte ${at}`);
    }
  }
  assert.ok(same(page.subarray(page.length - tail.length), tail), "the tail");
});
