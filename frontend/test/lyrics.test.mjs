// Lyrics: parsing, the per-track cache, loading with the newest-track check, and
// the display (highlight, dots, centring, clicks, reading direction, panel).
import { test, describe, before, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, installGlobals, serveScripts } from '../test-support/page-env.mjs';
import { installFrames, fakePlayback, setBox } from '../test-support/page-clock.mjs';

const page = installGlobals(loadPage());
const { window } = page;
globalThis.MutationObserver = window.MutationObserver;
const { document } = window;
const served = serveScripts(window); // scripts the page adds fail to load unless a test serves them

let lyrics;
let scroll;
let state;
let dom;
before(async () => {
  const modules = ['fetch', 'parse', 'markup', 'highlight', 'seek', 'translation', 'view', 'panel'];
  lyrics = {};
  for (const name of modules)
    Object.assign(lyrics, await import(`../public/scripts/player/lyrics-${name}.js`));
  scroll = await import('../public/scripts/player/lyrics-scroll.js');
  ({ state } = await import('../public/scripts/state.js'));
  ({ dom } = await import('../public/scripts/utils/dom.js'));
  lyrics.wireLyrics();
});

// ---- a catalogue stand-in: each request waits until the test answers it ----

let requests;
function installFetch() {
  requests = [];
  globalThis.fetch = (address, options) =>
    new Promise((resolve, reject) => {
      const url = new URL(address, 'http://127.0.0.1/');
      requests.push({
        address,
        url,
        options,
        id: url.searchParams.get('id'),
        answer(status, body) {
          const text = typeof body === 'string' ? body : JSON.stringify(body);
          resolve(new Response(text, { status }));
        },
        fail: () => reject(new TypeError('Failed to fetch')),
      });
    });
}
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const requestFor = (id) => requests.filter((r) => r.id === id).at(-1);

let frames;
let playback;
beforeEach(() => {
  installFetch();
  frames = installFrames();
  playback = fakePlayback(dom.audio, { duration: 200 });
  state.lyricsCache = new Map();
  lyrics.resetLyricsState();
  dom.lyricsContainer.replaceChildren();
  dom.fpLyricsContainer.replaceChildren();
  dom.fullPlayer.className = 'full-player';
  Object.assign(state, {
    currentSongId: '',
    currentSongTitle: 'Orvel',
    currentArtist: undefined,
    currentAlbum: 'Unknown',
    currentDuration: '0',
  });
});
afterEach(() => frames.restore());

const timed = (...pairs) => pairs.map(([time, text]) => `[${time}] ${text}`).join('\n');
const panelLines = () => [...dom.lyricsContainer.querySelectorAll('.lyrics-line')];
const activeIndexes = (box) =>
  [...box.querySelectorAll('.lyrics-line')].flatMap((el, i) =>
    el.classList.contains('active') ? [i] : [],
  );
const dotsOf = (element) => [...element.querySelectorAll('.lyrics-dot')];
const fills = (element) => dotsOf(element).map((dot) => dot.style.getPropertyValue('--fill'));
const click = (element) =>
  element.dispatchEvent(new window.MouseEvent('click', { bubbles: true, cancelable: true }));

describe('parsing', () => {
  // Each case: the text, and the lines [time, text] it gives, or [time, text, words]
  // with words as [start, end, text].
  test('timed lines as players and lyric tools write them', () => {
    const cases = [
      ['[00:12.34] Hello', [[12.34, 'Hello']]],
      ['Intro [00:05.00] Hi', [[5, 'Hi']]],
      ['[123:04.00] long', [[7384, 'long']]],
      // fractions are decimal: tenths, hundredths, milliseconds; none at all
      ['[01:02.50] hundredths', [[62.5, 'hundredths']]],
      ['[00:05.5] tenths', [[5.5, 'tenths']]],
      ['[00:01.500] milliseconds', [[1.5, 'milliseconds']]],
      ['[00:01.005] five ms', [[1.005, 'five ms']]],
      ['[00:07] whole seconds', [[7, 'whole seconds']]],
      ['[00:07:25] colon before the fraction', [[7.25, 'colon before the fraction']]],
      // one line at each of its stamps, and every line in time order
      [
        '[00:01.00][00:07.00]Chorus\n[00:04.00] verse',
        [
          [1, 'Chorus'],
          [4, 'verse'],
          [7, 'Chorus'],
        ],
      ],
      [
        '[00:03.00] [00:01.00] spaced stamps',
        [
          [1, 'spaced stamps'],
          [3, 'spaced stamps'],
        ],
      ],
      [
        '[00:10.00] later\n[00:05.00] earlier\n[00:05.00] same time keeps its order',
        [
          [5, 'earlier'],
          [5, 'same time keeps its order'],
          [10, 'later'],
        ],
      ],
      // the header: tags are no lines; a positive offset brings every line sooner
      [
        '[ar:Someone]\n[ti:Song]\n[offset:+2000]\n[00:05.00] five\n[00:01.00] at the start',
        [
          [0, 'at the start'],
          [3, 'five'],
        ],
      ],
      ['[offset:-500]\n[00:01.00] later by half a second', [[1.5, 'later by half a second']]],
      ['[offset:250]\n[00:01.00] unsigned', [[0.75, 'unsigned']]],
      // a BOM, CRLF, blank and white-space lines
      [
        '\uFEFF[00:01.00] one\r\n[00:02.00] two\r\n',
        [
          [1, 'one'],
          [2, 'two'],
        ],
      ],
      ['\n   \n\t\n[00:03.00]   spaced   out  \n\n', [[3, 'spaced   out']]],
      // a stamp without words is a pause, but none is sung before the first words
      [
        '[00:00.00]\n[00:01.00] sung\n[00:04.00]\n[00:06.00]   \n[00:08.00] again',
        [
          [1, 'sung'],
          [4, ''],
          [6, ''],
          [8, 'again'],
        ],
      ],
      ['[00:12.34]', []],
      ['[01:02 no close\n[00:aa.00] letters\n[00:01.00] kept', [[1, 'kept']]],
      // timed words: enhanced LRC, and bracketed stamps after the first words
      [
        '[00:01.00]<00:01.00>Hello <00:01.50>big <00:02.25>world<00:03.00>\n[00:04.00] next',
        [
          [
            1,
            'Hello big world',
            [
              [1, 1.5, 'Hello '],
              [1.5, 2.25, 'big '],
              [2.25, 3, 'world'],
            ],
          ],
          [4, 'next'],
        ],
      ],
      [
        '[00:01.00]Hello <00:01.50>world\n[00:04.00] next',
        [
          [
            1,
            'Hello world',
            [
              [1, 1.5, 'Hello '],
              [1.5, 4, 'world'],
            ],
          ],
          [4, 'next'],
        ],
      ],
      [
        '[00:01.00]Hello [00:01.50]world',
        [
          [
            1,
            'Hello world',
            [
              [1, 1.5, 'Hello '],
              [1.5, 2.5, 'world'],
            ],
          ],
        ],
      ],
      [
        '[offset:+1000]\n[00:02.00][00:12.00]<00:02.00>la <00:02.50>la<00:03.00>',
        [
          [
            1,
            'la la',
            [
              [1, 1.5, 'la '],
              [1.5, 2, 'la'],
            ],
          ],
          [
            11,
            'la la',
            [
              [11, 11.5, 'la '],
              [11.5, 12, 'la'],
            ],
          ],
        ],
      ],
      ['plain words\nwithout any tags', []],
      ['', []],
      [null, []],
      [undefined, []],
    ];
    const near = (a, b) => Math.abs(a - b) < 1e-9;
    for (const [input, expected] of cases) {
      const parsed = lyrics.parseSynced(input);
      const label = JSON.stringify(input);
      assert.equal(parsed.length, expected.length, `line count of ${label}`);
      parsed.forEach((line, i) => {
        const [time, text, words] = expected[i];
        assert.ok(near(line.time, time), `time of ${label}: ${line.time}`);
        assert.equal(line.text, text, label);
        assert.equal(line.words?.length, words?.length, `words of ${label}`);
        (words ?? []).forEach(([start, end, word], k) => {
          assert.ok(near(line.words[k].time, start), `word ${k} start of ${label}`);
          assert.ok(
            near(line.words[k].end, end),
            `word ${k} end of ${label}: ${line.words[k].end}`,
          );
          assert.equal(line.words[k].text, word, label);
        });
      });
    }
  });

  test('untimed lyrics come as their lines; timed ones give none', () => {
    const cases = [
      [
        '[ar:Someone]\n\nFirst verse\r\n  indented  \n\nSecond verse\n\n',
        ['First verse', '  indented', '', 'Second verse'],
      ],
      ['\uFEFFone line', ['one line']],
      ['[00:01.00] timed\nuntimed', []],
      ['[ti:only a header]\n', []],
      ['', []],
      [null, []],
    ];
    for (const [input, expected] of cases)
      assert.deepEqual(lyrics.plainLyricsLines(input), expected, JSON.stringify(input));
  });
});

describe('getLyrics and its cache', () => {
  test('the request carries the keys in order, escaped, and bypasses the HTTP cache', async () => {
    Object.assign(state, {
      currentSongTitle: 'Ça & "va"?',
      currentArtist: 'A, B',
      currentAlbum: 'Unknown',
      currentDuration: '3:07',
    });
    lyrics.getLyrics('  42 ');
    assert.equal(requests.length, 1);
    assert.equal(
      requests[0].address,
      '/api/lyrics?id=42&name=%C3%87a%20%26%20%22va%22%3F&artist=A%2C%20B&album=Unknown&duration=3%3A07',
    );
    assert.equal(requests[0].options.cache, 'no-store');
    requests[0].answer(404, {});
  });

  test('callers share one request; an answer is kept, a failure is asked again', async () => {
    const first = lyrics.getLyrics('7');
    const second = lyrics.getLyrics('7');
    assert.equal(requests.length, 1, 'the pending request is in the cache at once');
    requestFor('7').answer(200, { lyrics: '[00:01.00] a', isRightToLeft: 1 });
    assert.deepEqual(await first, { lyrics: '[00:01.00] a', isRightToLeft: true });
    assert.deepEqual(await second, { lyrics: '[00:01.00] a', isRightToLeft: true });
    await lyrics.getLyrics('7');
    assert.equal(requests.length, 1, 'an answered track is not asked for again');

    const failures = [
      [500, { lyrics: '[00:01.00] a' }],
      [200, 'not json'],
      [200, { lyrics: '' }],
      [200, { plain: 'no lyrics field' }],
      [200, { lyrics: 42 }],
      [200, 'null'],
    ];
    for (const [status, body] of failures) {
      const before = requests.length;
      const a = lyrics.getLyrics('9');
      const b = lyrics.getLyrics('9');
      requestFor('9').answer(status, body);
      assert.equal(await a, null, `${status} ${JSON.stringify(body)}`);
      assert.equal(await b, null, 'every sharer of a failed request gets nothing');
      assert.equal(state.lyricsCache.has('9'), false);
      assert.equal(requests.length, before + 1);
    }
    const refused = lyrics.getLyrics('9');
    requestFor('9').fail();
    assert.equal(await refused, null);
    assert.equal(state.lyricsCache.has('9'), false);

    assert.equal(await lyrics.getLyrics('   '), null);
    assert.equal(await lyrics.getLyrics(undefined), null);
    assert.equal(requests.length, failures.length + 2, 'an empty key sends nothing');
  });

  test('the cache keeps the tracks asked for last: the least recently asked is dropped and asked again', async () => {
    const ask = async (key) => {
      const before = requests.length;
      const payload = lyrics.getLyrics(key);
      if (requests.length > before) requestFor(key).answer(200, { lyrics: `[00:01.00] ${key}` });
      assert.deepEqual(await payload, { lyrics: `[00:01.00] ${key}`, isRightToLeft: false });
      return requests.length - before;
    };
    for (let i = 0; i < lyrics.LYRICS_CACHE_LIMIT; i++) await ask(`t${i}`);
    assert.equal(await ask('t0'), 0, 'a kept track is answered from the cache');
    assert.equal(await ask('one-more'), 1);
    assert.equal(state.lyricsCache.size, lyrics.LYRICS_CACHE_LIMIT);
    assert.equal(state.lyricsCache.has('t0'), true, 'asked again just now, so kept');
    assert.equal(state.lyricsCache.has('t1'), false, 'the least recently asked goes');
    assert.equal(await ask('t1'), 1, 'a dropped track is asked for again');
    assert.equal(state.lyricsCache.has('t2'), false);
    assert.equal(state.lyricsCache.size, lyrics.LYRICS_CACHE_LIMIT);
  });

  test("prefetch asks for the first five with each song's own details and ignores failures", async () => {
    Object.assign(state, { currentSongTitle: 'Playing now', currentArtist: 'Someone Else' });
    const songs = [
      { videoId: 'a1', title: 'First', channel: 'Ann', duration: '2:05' },
      { id: 'a2', title: 'Second', artist: 'Bo', duration: 95 },
      null,
      { videoId: 'a3', title: 'Third', channel: 'Cy' },
      { videoId: 'a4', title: 'Fourth', channel: 'Di' },
      { videoId: 'a5', title: 'Fifth', channel: 'Ed' },
      { videoId: 'a6', title: 'Sixth', channel: 'Fay' },
    ];
    lyrics.prefetchLyricsForSongs(songs);
    assert.deepEqual(
      requests.map((r) => r.id),
      ['a1', 'a2', 'a3', 'a4'],
    );
    const first = requestFor('a1').url.searchParams;
    assert.deepEqual(
      [...first.entries()],
      [
        ['id', 'a1'],
        ['name', 'First'],
        ['artist', 'Ann'],
        ['album', 'Unknown'],
        ['duration', '2:05'],
      ],
    );
    assert.equal(requestFor('a2').url.searchParams.get('artist'), 'Bo');
    assert.equal(requestFor('a2').url.searchParams.get('duration'), '95');
    assert.equal(requestFor('a3').url.searchParams.get('duration'), '0');
    for (const r of requests) r.answer(500, {});
    await settle();

    lyrics.prefetchLyricsForSongs(songs.slice(5), 1);
    lyrics.prefetchLyricsForSongs('not a list');
    lyrics.prefetchLyricsForSongs({ videoId: 'x' });
    assert.deepEqual(
      requests.slice(4).map((r) => r.id),
      ['a5'],
    );
    requestFor('a5').answer(200, { lyrics: '[00:01.00] hi' });
    await settle();
    // A track whose prefetch was answered starts without a second request.
    state.currentSongTitle = 'Fifth';
    lyrics.loadLyricsForTrack('a5');
    await settle();
    assert.equal(requests.length, 5);
    assert.equal(panelLines()[0].textContent, 'hi');
  });
});

describe('loadLyricsForTrack', () => {
  test('shows "Loading...", then the lines; a slow answer for an earlier track never shows', async () => {
    lyrics.loadLyricsForTrack('old');
    assert.equal(
      dom.lyricsContainer.querySelector('#fpLyricsEmpty.lyrics-empty').textContent,
      'Loading...',
    );
    lyrics.loadLyricsForTrack('new');
    requestFor('new').answer(200, {
      lyrics: timed(['00:01.00', 'new one'], ['00:02.00', 'new two']),
    });
    await settle();
    requestFor('old').answer(200, { lyrics: timed(['00:01.00', 'old one']), isRightToLeft: true });
    await settle();
    assert.deepEqual(
      panelLines().map((el) => el.textContent),
      ['new one', 'new two'],
    );
    assert.equal(state.activeLyricsId, 'new');
    assert.equal(dom.lyricsContainer.classList.contains('rtl'), false);
    assert.equal(state.lyricsCache.has('old'), true, 'the late answer still fills the cache');

    // The same holds when the earlier track fails late: the newer lines stay.
    lyrics.loadLyricsForTrack('slow-fail');
    lyrics.loadLyricsForTrack('new');
    await settle();
    requestFor('slow-fail').answer(503, {});
    await settle();
    assert.deepEqual(
      panelLines().map((el) => el.textContent),
      ['new one', 'new two'],
    );

    // A start that only shows "Loading..." (its request comes once it plays) also drops the earlier answer.
    lyrics.loadLyricsForTrack('pending');
    lyrics.showLyricsLoading('next');
    requestFor('pending').answer(200, { lyrics: timed(['00:01.00', 'pending one']) });
    await settle();
    assert.deepEqual(panelLines(), []);
    assert.equal(
      dom.lyricsContainer.querySelector('#fpLyricsEmpty.lyrics-empty').textContent,
      'Loading...',
    );
  });

  test('a track without lyrics, or without words, shows the three empty dots', async () => {
    for (const body of [{}, { lyrics: '[ar:Someone]\n[00:01.00]\n' }]) {
      lyrics.loadLyricsForTrack('none');
      requestFor('none').answer(body.lyrics ? 200 : 404, body);
      await settle();
      const dots = dom.lyricsContainer.querySelector('#fpLyricsEmpty.lyrics-dots');
      assert.ok(dots, JSON.stringify(body));
      assert.equal(dom.lyricsContainer.children.length, 1);
      assert.deepEqual(fills(dots), ['0%', '0%', '0%']);
      assert.deepEqual(state.syncedLyrics, []);
      state.lyricsCache.clear();
    }
  });

  test('untimed lyrics show as text under a caption, and neither highlight nor seek', async () => {
    lyrics.loadLyricsForTrack('plain');
    requestFor('plain').answer(200, { lyrics: 'First line\n\nSecond line', isRightToLeft: true });
    await settle();
    const box = dom.lyricsContainer;
    assert.equal(
      box.querySelector('.lyrics-unsynced-caption').textContent,
      lyrics.UNSYNCED_CAPTION,
    );
    assert.deepEqual(
      [...box.querySelectorAll('.lyrics-plain-line')].map((line) => line.textContent),
      ['First line', '', 'Second line'],
    );
    assert.equal(box.querySelector('#fpLyricsEmpty, .lyrics-line, .lyrics-dot'), null);
    assert.ok(box.classList.contains('rtl'));
    assert.deepEqual(state.syncedLyrics, []);
    playback.currentTime = 30;
    lyrics.updateLyrics(30);
    click(box.querySelector('.lyrics-plain-line'));
    assert.equal(playback.currentTime, 30, 'a click seeks nowhere');
    assert.equal(playback.playCalls, 0);
    assert.equal(box.querySelector('.active'), null);
  });

  test('a failed prefetch of another track leaves the playing track\'s "Loading..." alone', async () => {
    lyrics.loadLyricsForTrack('playing');
    lyrics.prefetchLyricsForSongs([{ videoId: 'other', title: 'Other' }]);
    requestFor('other').answer(500, {});
    await settle();
    assert.equal(dom.lyricsContainer.querySelector('#fpLyricsEmpty').textContent, 'Loading...');
    requestFor('playing').answer(200, { lyrics: '[00:01.00] here' });
    await settle();
    assert.equal(panelLines()[0].textContent, 'here');
  });
});

describe('display', () => {
  const show = (payload) => lyrics.renderLyrics(payload);

  test('lines are drawn as text, with the opening interlude from a first line at 5 s', () => {
    show({ lyrics: timed(['00:04.99', '<img src=x onerror="alert(1)">'], ['00:06.00', 'next']) });
    assert.equal(state.syncedLyrics.length, 2, 'a first line at 4.99 s has no interlude');
    const [first] = panelLines();
    assert.equal(first.children.length, 0);
    assert.equal(first.textContent, '<img src=x onerror="alert(1)">');
    assert.equal(first.dataset.index, '0');

    show({ lyrics: timed(['00:05.00', 'at five'], ['00:07.00', 'seven']) });
    const [interlude, line] = panelLines();
    assert.deepEqual(state.syncedLyrics[0], {
      time: 0.001,
      isDot: true,
      gapStart: 0,
      gapEnd: 5,
      text: '● ● ●',
    });
    assert.ok(interlude.classList.contains('lyrics-dots-interlude'));
    assert.equal(interlude.dataset.gapStart, '0');
    assert.equal(interlude.dataset.gapEnd, '5');
    assert.deepEqual(fills(interlude), ['0%', '0%', '0%']);
    assert.ok(
      dotsOf(interlude).every(
        (dot) => dot.querySelector('.lyrics-dot-fill').style.getPropertyValue('--fill') === '0%',
      ),
    );
    assert.equal(line.dataset.index, '1');
  });

  test('getCurrentLine walks until the first later entry', () => {
    show({ lyrics: timed(['00:05.00', 'a'], ['00:07.50', 'b'], ['00:09.00', 'c']) });
    const cases = [
      [0, -1],
      [0.0009, -1],
      [0.001, 0],
      [4.99, 0],
      [5, 1],
      [7.49, 1],
      [7.5, 2],
      [500, 3],
    ];
    for (const [t, expected] of cases) assert.equal(lyrics.getCurrentLine(t), expected, `t=${t}`);

    show({
      lyrics: timed(
        ['00:01.00', 'a'],
        ['00:03.00', 'b'],
        ['00:02.00', 'out of order'],
        ['00:04.00', 'd'],
      ),
    });
    // Drawn in time order, so the walk meets every line.
    assert.deepEqual(
      panelLines().map((line) => line.textContent),
      ['a', 'out of order', 'b', 'd'],
    );
    const unordered = [
      [0.5, -1],
      [1, 0],
      [2.5, 1],
      [3.5, 2],
      [10, 3],
    ];
    for (const [t, expected] of unordered)
      assert.equal(lyrics.getCurrentLine(t), expected, `unordered t=${t}`);

    lyrics.resetLyricsState();
    assert.equal(lyrics.getCurrentLine(10), -1);
  });

  test('interlude dots fill one third of the gap each', () => {
    show({ lyrics: timed(['00:09.00', 'first']) });
    const interlude = panelLines()[0];
    const cases = [
      [0, ['0', '0', '0'], [false, false, false], -1],
      [1.5, ['0.5', '0', '0'], [true, false, false], 0],
      [3, ['1', '0', '0'], [true, false, false], 0],
      [3.02, ['1', '0.006666666666666599', '0'], [true, false, false], 0],
      [4.5, ['1', '0.5', '0'], [true, true, false], 0],
      [8.999, ['1', '1', '0.9996666666666663'], [true, true, true], 0],
    ];
    for (const [t, expectedFills, expectedActive, activeLine] of cases) {
      lyrics.updateLyrics(t);
      const actual = fills(interlude);
      actual.forEach((value, k) =>
        assert.ok(
          Math.abs(Number(value) - Number(expectedFills[k])) < 1e-9,
          `t=${t} dot ${k}: ${value}`,
        ),
      );
      assert.deepEqual(
        dotsOf(interlude).map((dot) => dot.classList.contains('active')),
        expectedActive,
        `t=${t}`,
      );
      assert.deepEqual(
        dotsOf(interlude).map((dot) =>
          dot.querySelector('.lyrics-dot-fill').style.getPropertyValue('--fill'),
        ),
        actual,
        'the inner fill follows its dot',
      );
      assert.deepEqual(
        activeIndexes(dom.lyricsContainer),
        activeLine < 0 ? [] : [activeLine],
        `t=${t}`,
      );
    }
    lyrics.updateLyrics(9);
    assert.deepEqual(activeIndexes(dom.lyricsContainer), [1]);
  });

  test('without lyrics the dots light at a quarter, a half and three quarters of the track', () => {
    show(undefined);
    playback.duration = 200;
    const box = dom.lyricsContainer;
    const cases = [
      [0, 0],
      [49.9, 0],
      [50, 1],
      [99.9, 1],
      [100, 2],
      [150, 3],
      [200, 3],
      [250, 3],
    ];
    for (const [t, lit] of cases) {
      lyrics.updateLyrics(t);
      const expected = [0, 1, 2].map((k) => (k < lit ? '100%' : '0%'));
      assert.deepEqual(fills(box), expected, `t=${t}`);
      assert.deepEqual(
        dotsOf(box).map((dot) => dot.classList.contains('active')),
        expected.map((f) => f === '100%'),
      );
      assert.deepEqual(
        dotsOf(box).map((dot) => dot.firstElementChild.style.getPropertyValue('--fill')),
        expected,
      );
    }
    playback.duration = NaN; // before the element knows its duration, everything past 0 is "the end"
    lyrics.updateLyrics(0.01);
    assert.deepEqual(fills(box), ['100%', '100%', '100%']);
  });

  test('both boxes follow the current line; seeking back moves it back, and before the first line clears it', () => {
    show({ lyrics: timed(['00:01.00', 'a'], ['00:02.00', 'b'], ['00:03.00', 'c']) });
    dom.fpLyricsContainer.innerHTML = dom.lyricsContainer.innerHTML; // the full player's copy
    const steps = [
      [2.5, 1],
      [3.1, 2],
      [1.2, 0],
      [0.5, -1],
      [2, 1],
    ];
    for (const [t, expected] of steps) {
      lyrics.updateLyrics(t);
      const want = expected < 0 ? [] : [expected];
      assert.deepEqual(activeIndexes(dom.lyricsContainer), want, `panel at ${t}`);
      assert.deepEqual(activeIndexes(dom.fpLyricsContainer), want, `full player at ${t}`);
      assert.equal(state.activeLyricLineIndex, expected);
    }
  });

  test('timed words fill one by one in the sung line of both boxes', () => {
    show({
      lyrics:
        '[00:01.00]<00:01.00>Hello <00:02.00>big <00:03.00>world<00:05.00>\n[00:06.00] <b>plain</b>',
    });
    dom.fpLyricsContainer.innerHTML = dom.lyricsContainer.innerHTML;
    const words = (box) => [
      ...box.querySelectorAll('.lyrics-line')[0].querySelectorAll('.lyrics-word'),
    ];
    assert.deepEqual(
      words(dom.lyricsContainer).map((word) => word.textContent),
      ['Hello ', 'big ', 'world'],
    );
    assert.equal(panelLines()[0].textContent, 'Hello big world');
    assert.equal(panelLines()[1].children.length, 0, 'a line without timed words stays one text');
    const steps = [
      [1, ['0%', '0%', '0%']],
      [1.5, ['50.0%', '0%', '0%']],
      [2.25, ['100%', '25.0%', '0%']],
      [4, ['100%', '100%', '50.0%']],
      [5.5, ['100%', '100%', '100%']],
      [1.25, ['25.0%', '0%', '0%']], // a seek back empties what is to come again
    ];
    for (const [t, expected] of steps) {
      lyrics.updateLyrics(t);
      for (const box of [dom.lyricsContainer, dom.fpLyricsContainer])
        assert.deepEqual(
          words(box).map((word) => word.style.getPropertyValue('--fill')),
          expected,
          `${box.id} at ${t}`,
        );
    }
  });

  test('right-to-left lyrics mark the box; the reset keeps the content; Arabic text marks the page', () => {
    const root = document.documentElement;
    show({ lyrics: timed(['00:01.00', 'مرحبا بالعالم']), isRightToLeft: true });
    assert.ok(dom.lyricsContainer.classList.contains('rtl'));
    assert.equal(state.lyricsRightToLeft, true);
    assert.ok(root.classList.contains('arabicText'));

    lyrics.renderLyrics(null);
    assert.equal(dom.lyricsContainer.classList.contains('rtl'), false);
    assert.deepEqual(state.syncedLyrics, []);
    assert.equal(panelLines().length, 1, 'the reset signal leaves the box as it was');

    show({ lyrics: timed(['00:01.00', 'plain words']) });
    assert.equal(root.classList.contains('arabicText'), false);
    show({ loading: true, isRightToLeft: true });
    assert.equal(dom.lyricsContainer.classList.contains('rtl'), false);
  });
});

describe('centring', () => {
  // Panel box: top 100, 200 high; line 5 of it sits at 500, 20 high.
  function layOut() {
    lyrics.renderLyrics({
      lyrics: timed(...Array.from({ length: 8 }, (_, i) => [`00:0${i + 1}.00`, `line ${i}`])),
    });
    setBox(dom.lyricsContainer, { top: 100, height: 200 });
    for (const line of panelLines())
      setBox(line, { top: 100 + 80 * Number(line.dataset.index), height: 20 });
  }

  test('an ease-out over 420 ms brings the line to the middle', () => {
    layOut();
    dom.lyricsContainer.scrollTop = 0;
    const positions = [];
    const box = dom.lyricsContainer;
    let value = 0;
    Object.defineProperty(box, 'scrollTop', {
      configurable: true,
      get: () => value,
      set: (v) => {
        value = v;
        positions.push(v);
      },
    });
    scroll.smoothScrollLyricsTo(5);
    // target = 0 + 500 - 100 - 100 + 10 = 310
    frames.advance(210);
    assert.ok(
      Math.abs(positions.at(-1) - 310 * (1 - 0.5 ** 3)) < 1e-9,
      `half way: ${positions.at(-1)}`,
    );
    frames.advance(210);
    assert.equal(positions.at(-1), 310);
    assert.equal(frames.pending(), 0, 'the animation ends at 420 ms');
    assert.equal(state.lyricsScrollFrame, 0);

    // Less than 2 px away: no animation at all (the line's middle is 1.5 px below the box's).
    setBox(panelLines()[5], { top: 191.5, height: 20 });
    scroll.smoothScrollLyricsTo(5);
    assert.equal(frames.pending(), 0);
    // Above the first line the target is clamped at 0.
    value = 50;
    scroll.smoothScrollLyricsTo(0);
    frames.settle(100);
    assert.equal(value, 0);
    delete box.scrollTop;
  });

  test("the full player's copy scrolls its lyrics area; a new scroll replaces a running one", () => {
    layOut();
    const fpBox = dom.fpLyricsContainer;
    const area = fpBox.parentElement;
    fpBox.innerHTML = dom.lyricsContainer.innerHTML;
    setBox(area, { top: 0, height: 100 });
    for (const line of fpBox.querySelectorAll('.lyrics-line'))
      setBox(line, { top: 40 * Number(line.dataset.index), height: 10 });
    area.scrollTop = 0;
    dom.lyricsContainer.scrollTop = 0;
    scroll.smoothScrollLyricsTo(2);
    scroll.smoothScrollLyricsTo(4);
    assert.equal(frames.pending(), 2, 'one running animation per box');
    frames.settle(100);
    assert.equal(area.scrollTop, 4 * 40 - 50 + 5);
    assert.equal(fpBox.scrollTop, 0);
    assert.equal(dom.lyricsContainer.scrollTop, 100 + 320 - 100 - 100 + 10);

    // A line change while playing scrolls once; the same line again does not.
    area.scrollTop = 0;
    lyrics.updateLyrics(3.5);
    frames.settle(100);
    assert.equal(area.scrollTop, 2 * 40 - 50 + 5);
    area.scrollTop = 7;
    lyrics.updateLyrics(3.9);
    assert.equal(frames.pending(), 0);
    assert.equal(area.scrollTop, 7);
  });
});

describe('clicks and the frame loop', () => {
  beforeEach(() => {
    state.currentSongId = 'lyrics-track';
  }); // lines are clicked while a track is loaded
  test('a line click seeks just before it and resumes; a bad index is ignored', () => {
    lyrics.renderLyrics({
      lyrics: timed(['00:00.02', 'very first'], ['01:02.50', 'sixty-two and a half']),
    });
    dom.fpLyricsContainer.innerHTML = dom.lyricsContainer.innerHTML;

    click(panelLines()[1]);
    assert.ok(Math.abs(playback.currentTime - 62.45) < 1e-9, String(playback.currentTime));
    assert.equal(playback.playCalls, 1);
    assert.equal(state.userPaused, false);
    // 50 ms before the line the previous one is still current; the highlight follows at once.
    assert.deepEqual(activeIndexes(dom.lyricsContainer), [0]);

    click(dom.fpLyricsContainer.querySelector('[data-index="0"]'));
    assert.equal(playback.currentTime, 0, 'never before the start');
    assert.equal(playback.playCalls, 1, 'already playing');

    playback.currentTime = 30;
    for (const index of ['2', '-1', '1.5', 'x', '']) {
      panelLines()[1].dataset.index = index;
      click(panelLines()[1]);
      assert.equal(playback.currentTime, 30, `data-index ${JSON.stringify(index)}`);
    }
  });

  test('interlude dots seek to thirds of the gap; the rest of the interlude seeks to the start', () => {
    lyrics.renderLyrics({ lyrics: timed(['00:09.00', 'first']) });
    const interlude = panelLines()[0];
    const expected = [0, 3, 6];
    dotsOf(interlude).forEach((dot, k) => {
      playback.currentTime = 50;
      playback.paused = true;
      click(dot);
      assert.equal(playback.currentTime, expected[k], `dot ${k}`);
      assert.equal(playback.paused, false);
    });
    playback.currentTime = 50;
    click(interlude);
    assert.equal(playback.currentTime, 0);
  });

  test('the loop runs while playing and stops on pause; sync updates once', () => {
    lyrics.renderLyrics({ lyrics: timed(['00:01.00', 'a'], ['00:02.00', 'b']) });
    playback.paused = false;
    playback.currentTime = 1.5;
    lyrics.startLyricsAnimation();
    lyrics.startLyricsAnimation();
    assert.equal(frames.pending(), 1, 'a restart replaces the pending frame');
    frames.advance();
    assert.equal(state.activeLyricLineIndex, 0);
    playback.currentTime = 2.5;
    frames.advance();
    assert.equal(state.activeLyricLineIndex, 1);
    assert.ok(state.lyricsAnimationFrame > 0);
    lyrics.stopLyricsAnimation();
    assert.equal(state.lyricsAnimationFrame, 0);

    playback.paused = true;
    playback.currentTime = 1.2;
    lyrics.syncLyricsAnimation();
    assert.equal(state.activeLyricLineIndex, 0);
    frames.settle();
    assert.equal(state.lyricsAnimationFrame, 0, 'no loop while paused');

    playback.paused = false;
    lyrics.syncLyricsAnimation();
    playback.ended = true;
    frames.advance();
    assert.equal(frames.pending(), 0, 'the loop ends with the track');
  });
});

describe('panel and buttons', () => {
  const layout = () => document.querySelector('.content-layout');

  test('open and close set the panel, button and layout classes', () => {
    const cases = [
      [true, { closed: false, active: true, open: true }],
      [false, { closed: true, active: false, open: false }],
    ];
    for (const [open, want] of cases) {
      lyrics.setLyricsPanel(open);
      assert.equal(dom.lyricsPanel.classList.contains('closed'), want.closed);
      assert.equal(dom.lyricsToggleBtn.classList.contains('active'), want.active);
      assert.equal(layout().classList.contains('lyrics-open'), want.open);
    }
    lyrics.toggleLyricsPanel();
    assert.equal(dom.lyricsPanel.classList.contains('closed'), false);
    lyrics.toggleLyricsPanel();
    assert.equal(dom.lyricsPanel.classList.contains('closed'), true);
  });

  test('the lyrics buttons: side panel on wide windows, the full player on narrow ones', () => {
    const narrow = (width) =>
      Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });
    // The panel changes the width of the results: the search tabs' indicator is placed again.
    const tabs = document.createElement('div');
    tabs.id = 'searchTabs';
    tabs.innerHTML =
      '<div class="tab-list"><button class="search-tab active">Tracks</button></div><span class="tab-indicator"></span>';
    document.body.append(tabs);
    const indicator = tabs.querySelector('.tab-indicator');
    narrow(1024);
    click(dom.lyricsToggleBtn.firstElementChild);
    assert.equal(dom.lyricsPanel.classList.contains('closed'), false);
    assert.equal(indicator.style.width, '');
    for (let frame = 0; frame < 3; frame += 1) frames.advance();
    assert.equal(indicator.style.width, '0px');
    tabs.remove();

    narrow(480);
    click(document.getElementById('fpLyricsToggleBtn'));
    assert.equal(
      dom.lyricsPanel.classList.contains('closed'),
      true,
      'no track yet: the panel toggles',
    );

    state.currentSongId = '5';
    click(dom.lyricsToggleBtn);
    assert.ok(dom.fullPlayer.classList.contains('open'), 'the full player opens');
    click(document.getElementById('fpLyricsToggleBtn'));
    assert.ok(dom.fullPlayer.classList.contains('lyrics-visible'));
    click(document.getElementById('fpLyricsToggleBtn'));
    assert.equal(dom.fullPlayer.classList.contains('lyrics-visible'), false);
    assert.equal(
      dom.lyricsPanel.classList.contains('closed'),
      true,
      'the side panel stays as it was',
    );

    // The full player opened on a wider window covers the panel: its own lyrics answer.
    narrow(1024);
    click(document.getElementById('fpLyricsToggleBtn'));
    assert.ok(dom.fullPlayer.classList.contains('lyrics-visible'));
    assert.equal(dom.lyricsPanel.classList.contains('closed'), true);
  });

  test('the panel closes by its control, and by Escape where it covers the window', () => {
    const width = (value) =>
      Object.defineProperty(window, 'innerWidth', { configurable: true, value });
    const escape = () =>
      document.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    const isClosed = () => dom.lyricsPanel.classList.contains('closed');
    const cases = [
      // [width, full player open, closed after Escape]
      [700, false, true],
      [481, false, true],
      [769, false, false],
      [1280, false, false],
      [700, true, false],
    ];
    for (const [value, fullPlayerOpen, closed] of cases) {
      width(value);
      dom.fullPlayer.classList.toggle('open', fullPlayerOpen);
      lyrics.setLyricsPanel(true);
      escape();
      assert.equal(
        isClosed(),
        closed,
        `${value} px, full player ${fullPlayerOpen ? 'open' : 'closed'}`,
      );
    }
    lyrics.setLyricsPanel(true);
    click(document.getElementById('lyricsPanelClose'));
    assert.ok(isClosed());
    width(1024);
  });

  test('the no-lyrics dots carry a caption', () => {
    lyrics.renderLyrics(undefined);
    const dots = dom.lyricsContainer.querySelector('#fpLyricsEmpty.lyrics-dots');
    assert.equal(dots.querySelectorAll('.lyrics-dot').length, 3);
    assert.equal(
      dots.querySelector('.lyrics-none-caption').textContent,
      'No lyrics for this track',
    );
  });

  test('while the full player is open, changes of the panel box are copied into it', async () => {
    const fpBox = dom.fpLyricsContainer;
    fpBox.innerHTML =
      '<div id="fpLyricsEmpty" class="lyrics-empty">Play something to get started</div>';
    lyrics.renderLyrics({ lyrics: timed(['00:01.00', 'closed player']) });
    await settle();
    assert.equal(
      fpBox.textContent,
      'Play something to get started',
      'no copy while the full player is closed',
    );

    dom.fullPlayer.classList.add('open');
    lyrics.renderLyrics({
      lyrics: timed(['00:01.00', 'مرحبا'], ['00:02.00', 'two']),
      isRightToLeft: true,
    });
    await settle();
    const linesOf = (box) =>
      [...box.querySelectorAll('.lyrics-line')].map((line) => line.outerHTML);
    assert.deepEqual(linesOf(fpBox), linesOf(dom.lyricsContainer));
    assert.ok(
      fpBox.querySelector('#fpTranslationDropdown'),
      'the selector is copied under an id of its own',
    );
    assert.ok(fpBox.classList.contains('rtl'), 'the copy reads in the same direction');

    // Highlight changes reach the copy directly; the lines are not copied again.
    const copiedLine = fpBox.querySelector('[data-index="1"]');
    lyrics.updateLyrics(2.5);
    await settle();
    assert.equal(fpBox.querySelector('[data-index="1"]'), copiedLine);
    assert.ok(copiedLine.classList.contains('active'));
  });
});

describe('translation', () => {
  const interlude = { time: 0.001, isDot: true, gapStart: 0, gapEnd: 6, text: '● ● ●' };
  const line = (time, text) => ({ time, text });

  test('lines sent and answers mapped back: fewer lines, the interlude, empty lines', () => {
    const entries = [
      interlude,
      { ...line(6, 'Hola'), words: [{ time: 6, end: 7, text: 'Hola' }] },
      line(8, ''),
      line(9, 'adiós'),
      line(11, '  '),
      line(12, 'noche'),
    ];
    assert.equal(lyrics.translationText(entries), 'Hola\nadiós\nnoche');
    const cases = [
      ['Hello\ngoodbye\nnight', ['● ● ●', 'Hello', '', 'goodbye', '  ', 'night']],
      [
        'Hello\ngoodbye',
        ['● ● ●', 'Hello', '', 'goodbye', '  ', 'noche'],
        'fewer lines back: the rest stays',
      ],
      [
        'Hello\n\nnight',
        ['● ● ●', 'Hello', '', 'adiós', '  ', 'night'],
        'an empty answer line keeps the original',
      ],
      ['', ['● ● ●', 'Hola', '', 'adiós', '  ', 'noche'], 'an empty answer changes nothing'],
      [
        'Hello\ngoodbye\nnight\nextra',
        ['● ● ●', 'Hello', '', 'goodbye', '  ', 'night'],
        'surplus lines are dropped',
      ],
    ];
    for (const [answer, texts, label] of cases) {
      const out = lyrics.applyTranslatedLines(entries, answer);
      assert.deepEqual(
        out.map((entry) => entry.text),
        texts,
        label ?? answer,
      );
      assert.deepEqual(
        out.map((entry) => entry.time),
        entries.map((entry) => entry.time),
        'times kept',
      );
      assert.deepEqual(out[0], interlude);
      const translated = out[1].text !== 'Hola';
      assert.equal(Boolean(out[1].words), !translated, 'timed words go with a translated text');
    }
    assert.equal(entries[1].text, 'Hola', 'the input is not changed');
  });

  test('detectLanguage answers a table name, an upper-case code, or "EN"', async (t) => {
    t.after(() => delete globalThis.franc);
    const seen = [];
    const cases = [
      [() => 'deu', 'German'],
      [() => 'spa', 'Spanish'],
      [() => 'und', 'EN'],
      [() => 'xyz', 'XYZ'],
      [
        () => {
          throw new Error('broken');
        },
        'EN',
      ],
      [undefined, 'EN'],
    ];
    for (const [identify, want] of cases) {
      globalThis.franc =
        identify &&
        ((text) => {
          seen.push(text);
          return identify();
        });
      assert.equal(await lyrics.detectLanguage('[00:01.50] Guten Morgen\n[00:03.00] Sonne'), want);
    }
    assert.equal(seen[0], 'Guten Morgen\n  Sonne', 'time tags are taken out before asking');
    globalThis.franc = (text) => {
      seen.push(text);
      return 'heb';
    };
    await lyrics.detectLanguage(
      '[ar:Some Artist]\n[ti:A Title]\n[00:01.00]<00:01.00>שלום <00:01.50>עולם',
    );
    assert.equal(
      seen.at(-1).replace(/\s+/g, ' '),
      'שלום עולם',
      'so are the file tags and word stamps',
    );

    // Without the identifier, its script loads on first use (a failed load answers "EN" above).
    const { languageIdentifierUrl } = await import('../public/scripts/config.js');
    served.scripts[languageIdentifierUrl] = () => {
      globalThis.franc = () => 'deu';
    };
    delete globalThis.franc;
    served.requested.length = 0;
    assert.equal(await lyrics.detectLanguage('Guten Morgen'), 'German');
    assert.equal(await lyrics.detectLanguage('Sonne'), 'German');
    assert.deepEqual(served.requested, [languageIdentifierUrl], 'loaded once');
    delete served.scripts[languageIdentifierUrl];
  });

  test('every code the identifier answers names a row of the table, but for languages it lacks', async (t) => {
    t.after(() => delete globalThis.franc);
    const { data } = await import('franc-min/data.js');
    const { expressions } = await import('franc-min/expressions.js');
    // Scripts with trigram tables hold several languages; every other script is one language.
    const codes = new Set([
      ...Object.values(data).flatMap((byCode) => Object.keys(byCode)),
      ...Object.keys(expressions).filter((script) => !(script in data)),
    ]);
    assert.ok(codes.has('arb') && codes.has('cmn') && codes.size > 60, [...codes].join(' '));
    const { languages } = await import('../public/scripts/variables/languages.js');
    const names = new Set(languages.map((row) => row.name));
    const unnamed = [];
    for (const code of codes) {
      globalThis.franc = () => code;
      const name = await lyrics.detectLanguage('some words to identify');
      if (!names.has(name)) unnamed.push(code);
    }
    // Hmong, Komi-Permyak, Madurese, Malagasy and Zhuang have no row.
    assert.deepEqual(unnamed.sort(), ['hms', 'hnj', 'koi', 'mad', 'plt', 'zyb']);
    const cases = [
      ['arb', 'Arabic (Standard)'],
      ['zlm', 'Malay'],
      ['pes', 'Western Persian'],
      ['cmn', 'Mandarin Chinese'],
      ['pbu', 'Southern Pashto'],
      ['qug', 'Ayacucho Quechua'],
      ['mad', 'MAD'],
    ];
    for (const [code, name] of cases) {
      globalThis.franc = () => code;
      assert.equal(await lyrics.detectLanguage('some words to identify'), name, code);
    }
  });

  const targetsRequest = () => requests.find((r) => r.url.pathname === '/api/translate/targets');
  const groupTexts = (selector, index) =>
    [...selector.querySelectorAll('optgroup')[index].children].map((o) => o.text);

  test('the selector: detected language preselected, a choice translates with the same timing, "Original" asks nothing', async (t) => {
    t.after(() => delete globalThis.franc);
    globalThis.franc = () => 'spa';
    lyrics.renderLyrics({
      lyrics: timed(['00:06.00', 'Hola amigo'], ['00:08.00', ''], ['00:09.00', 'La noche']),
    });
    await settle();
    const selector = dom.lyricsContainer.firstElementChild;
    assert.equal(selector.id, 'translationDropdown');
    assert.equal(selector.options.length, 195);
    assert.ok(
      [...selector.options].slice(1).every((o) => o.disabled),
      'nothing to choose before the catalogue says what it reaches',
    );
    const asked = targetsRequest();
    assert.equal(asked.url.searchParams.get('source'), 'spa');
    asked.answer(200, {
      source: 'spa',
      targets: [
        { code: 'fra', name: 'French', via: [] },
        { code: 'arg', name: 'Aragonese', via: [] },
        { code: 'hrv', name: 'Croatian', via: ['eng'] },
      ],
    });
    await settle();
    await settle();
    assert.equal(selector.options[0].text, 'Original');
    assert.deepEqual(groupTexts(selector, 0), ['Spanish', 'Aragonese', 'Croatian', 'French']);
    assert.equal(selector.options.length, 196, 'Aragonese, which the table lacks, is added');
    const unreachable = [...selector.querySelectorAll('optgroup')[1].children];
    assert.equal(unreachable.length, 191);
    assert.ok(unreachable.every((o) => o.disabled));
    assert.deepEqual(
      unreachable.slice(0, 3).map((o) => o.text),
      ['English', 'Arabic (Standard)', 'German'],
    );
    assert.equal(selector.value, 'Spanish', 'preselected without translating');
    requests.splice(0);

    const choose = async (value) => {
      selector.value = value;
      selector.dispatchEvent(new window.Event('change'));
      await settle();
    };
    await choose('French');
    assert.equal(selector.options[1].value, 'French', 'the choice moves to second place');
    await choose('Aragonese');
    assert.equal(JSON.parse(requests.pop().options.body).targetLang, 'arg');
    await choose('French');
    const [request] = requests.splice(0);
    assert.equal(request.address, '/api/translate');
    assert.equal(request.options.method, 'POST');
    assert.equal(request.options.headers['Content-Type'], 'application/json');
    assert.deepEqual(JSON.parse(request.options.body), {
      text: 'Hola amigo\nLa noche',
      targetLang: 'fra',
      sourceLang: 'spa',
    });
    request.answer(200, { translatedText: 'Salut ami\nLa nuit' });
    await settle();
    await settle();
    assert.deepEqual(
      panelLines().map((el) => el.textContent),
      ['', 'Salut ami', '', 'La nuit'],
    );
    assert.deepEqual(
      state.syncedLyrics.map((e) => e.time),
      [0.001, 6, 8, 9],
    );
    assert.equal(dom.lyricsContainer.firstElementChild, selector, 'the selector stays on top');
    assert.equal(state.currentTranslationLang, 'French');

    // Click-to-seek and the highlight work on the translated lines.
    lyrics.updateLyrics(9.5);
    assert.deepEqual(activeIndexes(dom.lyricsContainer), [3]);

    await choose('');
    assert.equal(requests.length, 0, '"Original" sends nothing');
    assert.deepEqual(
      panelLines().map((el) => el.textContent),
      ['', 'Hola amigo', '', 'La noche'],
    );
    assert.equal(state.translatedLyrics, null);
    assert.equal(state.currentTranslationLang, null);
  });

  test("without a language, nothing is offered; without the catalogue's answer, everything is", async (t) => {
    const logged = [];
    const original = console.error;
    console.error = (...args) => logged.push(args[0]);
    t.after(() => {
      console.error = original;
      delete globalThis.franc;
    });
    globalThis.franc = () => 'und';
    lyrics.renderLyrics({ lyrics: timed(['00:01.00', 'Hmm hmm']) });
    await settle();
    await settle();
    let selector = document.getElementById('translationDropdown');
    assert.equal(targetsRequest(), undefined, 'no source, no question');
    assert.ok([...selector.options].slice(1).every((o) => o.disabled));
    assert.equal(selector.value, '');

    globalThis.franc = () => 'spa';
    lyrics.renderLyrics({ lyrics: timed(['00:01.00', 'Hola amigo']) });
    await settle();
    targetsRequest().answer(500, 'down');
    await settle();
    await settle();
    selector = document.getElementById('translationDropdown');
    assert.ok([...selector.options].every((o) => !o.disabled));
    assert.equal(selector.value, 'Spanish');
    assert.deepEqual(logged, ['Translation languages unknown:']);
  });

  test('after a failed translation the selector asks again and greys what no longer translates', async (t) => {
    const original = console.error;
    console.error = () => {};
    t.after(() => {
      console.error = original;
      delete globalThis.franc;
    });
    globalThis.franc = () => 'rus';
    lyrics.renderLyrics({ lyrics: timed(['00:01.00', 'Дом большой']) });
    await settle();
    targetsRequest().answer(200, {
      targets: [
        { code: 'ukr', name: 'Ukrainian', via: [] },
        { code: 'bel', name: 'Belarusian', via: [] },
      ],
    });
    await settle();
    await settle();
    const selector = document.getElementById('translationDropdown');
    assert.deepEqual(groupTexts(selector, 0), ['Russian', 'Belarusian', 'Ukrainian']);
    requests.splice(0);
    selector.value = 'Ukrainian';
    selector.dispatchEvent(new window.Event('change'));
    await settle();
    requests.pop().answer(500, { error: 'Internal server error' });
    await settle();
    await settle();
    targetsRequest().answer(200, { targets: [{ code: 'bel', name: 'Belarusian', via: [] }] });
    await settle();
    await settle();
    assert.deepEqual(groupTexts(selector, 0), ['Russian', 'Belarusian']);
    const ukrainian = [...selector.options].find((o) => o.text === 'Ukrainian');
    assert.equal(ukrainian.disabled, true);
    const unreachable = groupTexts(selector, 1);
    assert.equal(unreachable.length, 192);
    assert.ok(
      unreachable.indexOf('Turkish') < unreachable.indexOf('Ukrainian'),
      'back in table order',
    );
    assert.equal(selector.value, 'Russian');
  });

  test('a refused or failed translation keeps the lines and puts the selector back', async (t) => {
    const logged = [];
    const original = console.error;
    console.error = (...args) => logged.push(args[0]);
    t.after(() => {
      console.error = original;
    });
    lyrics.renderLyrics({ lyrics: timed(['00:01.00', 'Hola'], ['00:02.00', 'Adiós']) });
    await settle();
    const selector = document.getElementById('translationDropdown');
    for (const [status, body] of [
      [422, { error: 'No translation route from Spanish to Japanese' }],
      [500, 'oops'],
    ]) {
      selector.value = 'Japanese';
      selector.dispatchEvent(new window.Event('change'));
      await settle();
      requests.pop().answer(status, body);
      await settle();
      await settle();
      assert.deepEqual(
        panelLines().map((el) => el.textContent),
        ['Hola', 'Adiós'],
        String(status),
      );
      assert.equal(selector.value, '', 'back on "Original"');
      assert.equal(state.currentTranslationLang, null);
      assert.match(
        document.getElementById('toast')?.textContent ?? '',
        status === 422 ? /No translation into Japanese/ : /Translation failed/,
      );
    }
    assert.deepEqual(logged, ['Translation failed:', 'Translation failed:']);
  });

  test('an answer for lyrics that have since changed is dropped', async () => {
    lyrics.renderLyrics({ lyrics: timed(['00:01.00', 'Hola']) });
    await settle();
    const selector = document.getElementById('translationDropdown');
    selector.value = 'English';
    selector.dispatchEvent(new window.Event('change'));
    await settle();
    lyrics.renderLyrics({ lyrics: timed(['00:01.00', 'Next track']) });
    requests.pop().answer(200, { translatedText: 'Hello' });
    await settle();
    assert.deepEqual(
      panelLines().map((el) => el.textContent),
      ['Next track'],
    );
  });
});
