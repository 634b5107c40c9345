"""The binding against hostile use: one converter on several threads, a
sink that calls its own converter or fails while the converter is made,
settings that are not what they must be, text that has no UTF-8 form, and
a converter used after close()."""

import os
import pickle
import threading
import unittest

import zem

def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


LINE = b"[b]bold[/b] :) [url=https://example.org/]a link[/url] <i>\n"
SINK_STATUS = 3

class SharedConverterTest(unittest.TestCase):
    def test_threads_feeding_one_converter_give_every_line_once(self):
        # Every piece is the same whole line, so the page does not depend on
        # the order in which the threads got their turn.
        threads, feeds = 4, 1500
        collected = []
        converter = zem.Converter(sink=collected.append, emoticons=True, title="shared")

        def run():
            for _ in range(feeds):
                converter.feed(LINE)

        workers = [threading.Thread(target=run) for _ in range(threads)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        converter.finish()
        converter.close()
        self.assertEqual(b"".join(collected),
                         zem.convert(LINE * (threads * feeds), emoticons=True, title="shared"))

    def test_closing_while_other_threads_feed(self):
        outcomes = []
        converter = zem.Converter(sink=lambda piece: None)
        started = threading.Barrier(5)

        def run():
            # Feeds until the converter is closed under it.
            started.wait()
            try:
                for _ in range(10**7):
                    converter.feed(LINE * 4)
                outcomes.append("never closed")
            except zem.Error as failure:
                outcomes.append(str(failure))

        workers = [threading.Thread(target=run) for _ in range(4)]
        for worker in workers:
            worker.start()
        started.wait()
        converter.close()
        for worker in workers:
            worker.join()
        self.assertEqual(outcomes, ["the converter is closed"] * 4)

class ReentrantSinkTest(unittest.TestCase):
    def test_a_sink_that_calls_its_own_converter_is_refused(self):
        calls = {
            "feed": lambda converter: converter.feed(b"more\n"),
            "finish": lambda converter: converter.finish(),
            "close": lambda converter: converter.close(),
        }
        for name, call in calls.items():
            with self.subTest(call=name):
                inner = []
                converter = None

                def sink(piece, call=call):
                    try:
                        call(converter)
                    except zem.Error as failure:
                        inner.append(failure)
                        raise

                converter = zem.Converter(sink=sink)
                with self.assertRaises(zem.Error) as raised:
                    converter.feed(LINE * 20000)
                    converter.finish()
                self.assertEqual([str(failure) for failure in inner], ["the converter is busy"])
                self.assertEqual(raised.exception.status, SINK_STATUS)
                self.assertIs(raised.exception.__cause__, inner[0])
                # The converter is still whole: it has failed, and says so.
                with self.assertRaises(zem.Error):
                    converter.finish()
                converter.close()

    def test_a_sink_may_feed_another_converter(self):
        relayed = zem.Converter(fragment=True)
        converter = zem.Converter(fragment=True, sink=relayed.feed)
        converter.feed(LINE * 3)
        converter.finish()
        self.assertEqual(relayed.finish(),
                         zem.convert(zem.convert(LINE * 3, fragment=True), fragment=True))

class FailureWhileMadeTest(unittest.TestCase):
    def test_the_sinks_failure_comes_out_of_the_constructor(self):
        # A title this long makes the head leave at once, into the sink.
        def sink(piece):
            raise OSError(28, "No space left on device")

        for title in ("t" * 70000, "\u00e9" * 300000):
            with self.subTest(title_length=len(title)):
                with self.assertRaises(zem.Error) as raised:
                    zem.Converter(title=title, sink=sink)
                self.assertEqual(raised.exception.status, SINK_STATUS)
                self.assertIsInstance(raised.exception.__cause__, OSError)
                self.assertEqual(raised.exception.__cause__.errno, 28)

    @unittest.skipUnless(os.path.exists("/proc/self/statm"), "no /proc/self/statm here")
    @unittest.skipIf("asan" in os.environ.get("LD_PRELOAD", ""),
                     "AddressSanitizer keeps freed memory in quarantine")
    def test_a_converter_that_failed_while_made_is_freed(self):
        # Each converter holds a page buffer of 256 KiB: 500 left behind
        # would add more than 100 MB.
        def sink(piece):
            raise OSError(28, "No space left on device")

        def fail(times):
            for _ in range(times):
                with self.assertRaises(zem.Error):
                    zem.Converter(title="t" * 70000, sink=sink)

        fail(50)
        before = resident_bytes()
        fail(500)
        self.assertLess(resident_bytes() - before, 16 << 20)

    def test_an_interrupt_in_the_sink_stays_an_interrupt(self):
        def sink(piece):
            raise KeyboardInterrupt

        with self.assertRaises(KeyboardInterrupt):
            zem.Converter(title="t" * 70000, sink=sink)

class SettingTypesTest(unittest.TestCase):
    def test_only_false_turns_the_safe_mode_off(self):
        unsafe = zem.convert(b"<b>x</b>", safe=False)
        safe = zem.convert(b"<b>x</b>")
        self.assertIn(b"<b>x</b>", unsafe)
        self.assertIn(b"&lt;b&gt;", safe)
        self.assertEqual(zem.convert(b"<b>x</b>", safe=True), safe)
        converter = zem.Converter(safe=False)
        converter.feed(b"<b>x</b>")
        self.assertEqual(converter.finish(), unsafe)

    def test_settings_that_are_not_booleans_are_type_errors(self):
        for setting in ("safe", "emoticons", "fragment", "input_escaped", "no_title"):
            for value in (None, 0, 1, "", "no", [], 0.0):
                with self.subTest(setting=setting, value=value):
                    with self.assertRaises(TypeError):
                        zem.convert(b"<b>x</b>", **{setting: value})
                    with self.assertRaises(TypeError):
                        zem.Converter(**{setting: value})

    def test_texts_that_are_not_text_are_type_errors(self):
        for setting in ("title", "author", "copyright"):
            for value in (None, 1, ["a"]):
                with self.subTest(setting=setting, value=value):
                    with self.assertRaises(TypeError):
                        zem.convert(b"x", **{setting: value})
        for article in (None, 1, ["a"]):
            with self.subTest(article=article):
                with self.assertRaises(TypeError):
                    zem.convert(article)
        with self.assertRaises(TypeError):
            zem.Converter(sink=b"not callable")

class TextTest(unittest.TestCase):
    def test_lone_surrogates_in_the_article_are_zem_errors(self):
        for text in ("\ud800", "a\udcff b", "[b]\udfff[/b]"):
            with self.subTest(text=text):
                with self.assertRaises(zem.Error) as raised:
                    zem.convert(text)
                self.assertIsInstance(raised.exception.__cause__, UnicodeEncodeError)
                converter = zem.Converter()
                with self.assertRaises(zem.Error):
                    converter.feed(text)
                converter.feed("still usable\n")
                self.assertEqual(converter.finish(), zem.convert(b"still usable\n"))

    def test_names_keep_the_bytes_of_their_surrogate_escapes(self):
        # A title made from a file name: os.fsdecode() turned the bytes that
        # are not UTF-8 into surrogate escapes.
        for safe in (True, False):
            with self.subTest(safe=safe):
                title = b"caf\xe9 \xff.txt"
                self.assertEqual(zem.convert(b"x", title=title.decode("utf-8", "surrogateescape"),
                                             safe=safe),
                                 zem.convert(b"x", title=title, safe=safe))
        with self.assertRaises(zem.Error):
            zem.convert(b"x", title="\ud800")

class ClosedConverterTest(unittest.TestCase):
    def test_a_closed_converter_says_so(self):
        for make in (lambda: zem.Converter(), lambda: zem.Converter(sink=lambda piece: None)):
            converter = make()
            converter.feed(b"text")
            converter.close()
            converter.close()
            for step in (lambda: converter.feed(b"more"), converter.finish):
                with self.assertRaises(zem.Error) as raised:
                    step()
                self.assertEqual(str(raised.exception), "the converter is closed")
        with zem.Converter() as converter:
            converter.feed(b"x")
        with self.assertRaisesRegex(zem.Error, "^the converter is closed$") as raised:
            converter.finish()
        # An error crosses processes (multiprocessing pickles it) whole.
        copied = pickle.loads(pickle.dumps(raised.exception))
        self.assertEqual((copied.status, str(copied)),
                         (raised.exception.status, "the converter is closed"))

if __name__ == "__main__":
    unittest.main()
