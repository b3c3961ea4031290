// Lyrics in Chromium through orvel-headless against orvel-catalogue with the small
// demo library: lines following playback, click-to-seek, the opening interlude,
// right-to-left lyrics, the no-lyrics dots, the newest track winning over a slow
// answer, the per-track cache, and the prefetch of search results.
//
// Demo tracks used (ids of the small library):
//   1: first line at 6 s (opening interlude), 4: lines at 1, 3, 5, 7 and 9 s,
//   3: lyrics without time tags, 5: no lyrics, 6: Arabic, right to left, every word timed,
//   2 and 7: timed.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { launchBrowser, openPage } from '../support/browser.mjs';
import { startCatalogue } from '../support/catalogue.mjs';
import { startHeadless } from '../support/processes.mjs';

let catalogue;
let host;
let browser;
let page;
let errors;
let lyricsRequests;

before(async () => {
  catalogue = await startCatalogue();
  host = await startHeadless({ catalogueUrl: catalogue.url });
  browser = await launchBrowser();
  ({ page, errors } = await openPage(browser, host.url));
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.pathname === '/api/lyrics') lyricsRequests.push(url.searchParams);
  });
});
after(async () => {
  await browser?.close();
  await host?.process.stop();
  await catalogue?.process.stop();
});

// A fresh page for each test: an empty lyrics cache and a closed panel.
beforeEach(async () => {
  await page.unrouteAll();
  await page.setViewportSize({ width: 1280, height: 500 });
  // No last track to restore: leave the page (which saves its track) before forgetting it.
  await page.goto('about:blank');
  await browser.clearCookies();
  await page.goto(host.url, { waitUntil: 'load' });
  lyricsRequests = [];
  errors.length = 0;
});

const play = (id) =>
  page.evaluate(async (trackId) => {
    const { playSong } = await import('/scripts/player/audio-core.js');
    playSong(trackId, `Demo track ${trackId}`, '', 'Demo Artist', '', '');
  }, String(id));

const panelTexts = () =>
  page.$$eval('#lyrics-container .lyrics-line', (lines) => lines.map((line) => line.textContent));
const waitForLines = (count) =>
  page.waitForFunction(
    (n) => document.querySelectorAll('#lyrics-container .lyrics-line').length === n,
    count,
  );
const waitForTime = (from, to) =>
  page.waitForFunction(
    ([a, b]) => {
      const audio = document.getElementById('audio');
      return audio.currentTime >= a && audio.currentTime < b;
    },
    [from, to],
  );
const requestsFor = (id) => lyricsRequests.filter((params) => params.get('id') === String(id));

async function pauseAndSeek(seconds) {
  await page.evaluate((t) => {
    document.getElementById('pauseBtn').click();
    document.getElementById('audio').currentTime = t;
  }, seconds);
  await page.waitForFunction(() => !document.getElementById('audio').seeking);
}

// The lines of a track's lyrics as the catalogue serves them, without their time tags.
const catalogueLines = (id) =>
  page.evaluate(async (trackId) => {
    const reply = await (await fetch(`/api/lyrics?id=${trackId}`)).json();
    return reply.lyrics
      .split('\n')
      .map((line) => line.replace(/^\[\d+:\d+(?:\.\d+)?\]\s*/, '').trim())
      .filter(Boolean);
  }, id);

describe('lyrics of a playing track', () => {
  test('lines show in time order and the active line follows playback, centred in the panel', async () => {
    await page.click('#lyricsToggleBtn');
    await play(4);
    await waitForLines(5);
    assert.deepEqual(await panelTexts(), await catalogueLines(4));
    // Lines at 1, 3, 5, 7, 9 s: in the middle of each stretch exactly that line is lit.
    for (const [from, to, index] of [
      [1.5, 2.5, 0],
      [3.5, 4.5, 1],
      [7.5, 8.5, 3],
    ]) {
      await waitForTime(from, to);
      await page.waitForFunction((i) => {
        const active = [...document.querySelectorAll('#lyrics-container .lyrics-line.active')];
        return active.length === 1 && active[0].dataset.index === String(i);
      }, index);
    }
    // Once the scroll has settled, the middle of the active line is the middle of the box.
    await page.evaluate(async () => {
      window.__orvelState = (await import('/scripts/state.js')).state;
    });
    await page.waitForFunction(() => window.__orvelState.lyricsScrollFrame === 0);
    const offset = await page.evaluate(() => {
      const box = document.getElementById('lyrics-container').getBoundingClientRect();
      const line = document
        .querySelector('#lyrics-container .lyrics-line.active')
        .getBoundingClientRect();
      return line.top + line.height / 2 - (box.top + box.height / 2);
    });
    assert.ok(Math.abs(offset) <= 2, `active line is ${offset} px off the middle`);
    assert.deepEqual(errors, []);
  });

  test('clicking a line seeks 50 ms before it and resumes playback', async () => {
    await play(4);
    await waitForLines(5);
    await waitForTime(0.5, 20);
    await pauseAndSeek(0.5);
    const after = await page.evaluate(() => {
      document.querySelector('#lyrics-container .lyrics-line[data-index="3"]').click();
      const audio = document.getElementById('audio');
      return { time: audio.currentTime, paused: audio.paused };
    });
    assert.ok(Math.abs(after.time - 6.95) < 1e-6, `seeked to ${after.time}`);
    assert.equal(after.paused, false);
    await page.waitForFunction(() =>
      document.querySelector('#lyrics-container .lyrics-line[data-index="3"].active'),
    );
  });

  test('a first line after 5 s opens with three dots that fill over the silence and seek by thirds', async () => {
    await page.click('#lyricsToggleBtn');
    await play(1);
    await waitForLines(3);
    assert.deepEqual(await panelTexts(), [
      '',
      'Every road leads back to you',
      'Dancing in the silver rain',
    ]);
    const gap = await page.$eval('.lyrics-dots-interlude', (el) => [
      el.dataset.gapStart,
      el.dataset.gapEnd,
    ]);
    assert.deepEqual(gap, ['0', '6']);

    await waitForTime(0.05, 5); // playing: a pause before the stream starts would be overtaken by its start
    await pauseAndSeek(3);
    // Half way through the silence: the first dot is full, the second half full, the third empty.
    await page.waitForFunction(() => {
      const fills = [...document.querySelectorAll('.lyrics-dots-interlude .lyrics-dot')].map(
        (dot) => dot.style.getPropertyValue('--fill'),
      );
      return fills.join() === '1,0.5,0';
    });
    const shares = await page.$$eval('.lyrics-dots-interlude .lyrics-dot-fill', (fills) =>
      fills.map(
        (fill) =>
          fill.getBoundingClientRect().width / fill.parentElement.getBoundingClientRect().width,
      ),
    );
    [1, 0.5, 0].forEach((want, k) =>
      assert.ok(Math.abs(shares[k] - want) < 0.02, `dot ${k} drawn ${shares[k]} full`),
    );

    const landed = await page.evaluate(() => {
      document.querySelectorAll('.lyrics-dots-interlude .lyrics-dot')[1].click();
      return document.getElementById('audio').currentTime;
    });
    assert.equal(landed, 2);
    assert.equal(await page.evaluate(() => document.getElementById('audio').paused), false);
  });

  test('right-to-left lyrics are right-aligned and mark the page; their dots fill from the right', async () => {
    await page.click('#lyricsToggleBtn');
    await play(6);
    await waitForLines(4);
    const look = await page.evaluate(() => {
      const box = document.getElementById('lyrics-container');
      const style = getComputedStyle(box);
      const inner =
        box.getBoundingClientRect().right -
        parseFloat(style.paddingRight) -
        parseFloat(style.borderRightWidth);
      const line = document.querySelector('#lyrics-container .lyrics-line');
      const range = document.createRange();
      range.selectNodeContents(line);
      return {
        rtl: box.classList.contains('rtl'),
        direction: style.direction,
        textRightGap: inner - range.getBoundingClientRect().right,
        textLeftGap: range.getBoundingClientRect().left - box.getBoundingClientRect().left,
        arabicPage: document.documentElement.classList.contains('arabicText'),
      };
    });
    assert.equal(look.rtl, true);
    assert.equal(look.direction, 'rtl');
    assert.ok(
      Math.abs(look.textRightGap) < 2,
      `text ends ${look.textRightGap} px from the right edge`,
    );
    assert.ok(look.textLeftGap > 50, 'short lines leave room on the left');
    assert.equal(look.arabicPage, true);

    // The same box, right to left with an opening interlude: the first dot sits
    // rightmost and its fill grows from its right edge.
    const dots = await page.evaluate(async () => {
      const { renderLyrics } = await import('/scripts/player/lyrics-view.js');
      const { updateLyricsDots } = await import('/scripts/player/lyrics-highlight.js');
      renderLyrics({ lyrics: '[00:06.00] القمر فوق البحر', isRightToLeft: true });
      updateLyricsDots(1);
      return [...document.querySelectorAll('.lyrics-dots-interlude .lyrics-dot')].map((dot) => {
        const d = dot.getBoundingClientRect();
        const f = dot.firstElementChild.getBoundingClientRect();
        return { left: d.left, right: d.right, fillLeft: f.left, fillRight: f.right };
      });
    });
    assert.ok(
      dots[0].left > dots[1].left && dots[1].left > dots[2].left,
      'dots run from the right',
    );
    assert.ok(Math.abs(dots[0].fillRight - dots[0].right) < 0.5, 'fill anchored at the right edge');
    assert.ok(dots[0].fillLeft - dots[0].left > 3, 'half filled from the right');
  });

  test('without lyrics three dots light at 25, 50 and 75 percent', async () => {
    for (const id of [5]) {
      await play(id);
      await page.waitForFunction(
        () =>
          document.querySelectorAll('#lyrics-container > #fpLyricsEmpty.lyrics-dots .lyrics-dot')
            .length === 3,
      );
      await page.waitForFunction(() => document.getElementById('audio').duration > 0);
      const duration = await page.evaluate(() => document.getElementById('audio').duration);
      for (const [share, lit] of [
        [0.3, 1],
        [0.55, 2],
        [0.8, 3],
        [0.1, 0],
      ]) {
        await pauseAndSeek(share * duration);
        await page.waitForFunction((n) => {
          const dots = [...document.querySelectorAll('#lyrics-container .lyrics-dot')];
          return dots.every(
            (dot, k) =>
              dot.classList.contains('active') === k < n &&
              dot.style.getPropertyValue('--fill') === (k < n ? '100%' : '0%'),
          );
        }, lit);
      }
    }
  });
});

describe('lyrics that are not timed, and timed words', () => {
  test('untimed lyrics show their text under the not-synchronised caption, and neither light nor seek', async () => {
    await page.click('#lyricsToggleBtn');
    await play(3);
    await page.waitForSelector('#lyrics-container .lyrics-unsynced-caption');
    const shown = await page.evaluate(() => ({
      caption: document.querySelector('#lyrics-container .lyrics-unsynced-caption').textContent,
      lines: [...document.querySelectorAll('#lyrics-container .lyrics-plain-line')].map(
        (line) => line.textContent,
      ),
      dots: document.querySelectorAll('#lyrics-container .lyrics-dot').length,
    }));
    assert.equal(shown.caption, 'These lyrics are not synchronised with the music');
    assert.deepEqual(shown.lines.filter(Boolean), await catalogueLines(3));
    assert.equal(shown.dots, 0, 'no dots: the lyrics are there');
    const caption = await page.locator('#lyrics-container .lyrics-unsynced-caption');
    assert.ok(await caption.isVisible());

    await page.waitForFunction(() => document.getElementById('audio').currentTime > 0.5);
    await pauseAndSeek(2);
    await page.click('#lyrics-container .lyrics-plain-line >> nth=1');
    const after = await page.evaluate(() => ({
      time: document.getElementById('audio').currentTime,
      lit: document.querySelectorAll('#lyrics-container .active').length,
    }));
    assert.equal(after.time, 2, 'a click on the text seeks nowhere');
    assert.equal(after.lit, 0);
    assert.deepEqual(errors, []);
  });

  test('the sung line fills word by word with the music, in the panel and the full player, from the right in Arabic', async () => {
    await page.setViewportSize({ width: 1024, height: 700 });
    await page.click('#lyricsToggleBtn');
    await play(6);
    await page.waitForSelector('#lyrics-container .lyrics-word');
    await page.evaluate(async () =>
      (await import('/scripts/player/player-ui.js')).openFullPlayer(),
    );
    await page.waitForSelector('#fpLyricsContainer .lyrics-word', { state: 'attached' });

    // The words' times as the catalogue writes them: <m:ss.ff> before each word and after the last.
    const timedLines = await page.evaluate(async () => {
      const reply = await (await fetch('/api/lyrics?id=6')).json();
      return reply.lyrics
        .split('\n')
        .filter((line) => line.includes('<'))
        .map((line) => {
          const stamps = [...line.matchAll(/<(\d+):([\d.]+)>([^<]*)/g)].map((m) => ({
            time: Number(m[1]) * 60 + Number(m[2]),
            text: m[3],
          }));
          return stamps.slice(0, -1).map((stamp, k) => ({
            text: stamp.text.trim(),
            start: stamp.time,
            end: stamps[k + 1].time,
          }));
        });
    });
    assert.ok(timedLines.length > 2);

    // What each box shows in one frame, after the lyrics' own update of that frame.
    const sample = () =>
      page.evaluate(
        () =>
          new Promise((resolve) =>
            requestAnimationFrame(() => {
              const words = (box) => {
                const line = document.querySelector(`#${box} .lyrics-line.active`);
                if (!line) return null;
                const all = [...document.querySelectorAll(`#${box} .lyrics-line-words`)];
                return {
                  line: all.indexOf(line),
                  words: [...line.querySelectorAll('.lyrics-word')].map((word) => ({
                    text: word.textContent.trim(),
                    fill: parseFloat(word.style.getPropertyValue('--fill')) / 100,
                  })),
                };
              };
              resolve({
                t: document.getElementById('audio').currentTime,
                panel: words('lyrics-container'),
                full: words('fpLyricsContainer'),
              });
            }),
          ),
      );
    const fillAt = (word, t) =>
      Math.min(1, Math.max(0, (t - word.start) / (word.end - word.start)));
    let partial = 0;
    let checked = 0;
    const until = Date.now() + 6000;
    while (Date.now() < until && (checked < 8 || partial < 2)) {
      const { t, panel, full } = await sample();
      if (!panel || panel.line < 0) continue;
      const expected = timedLines[panel.line];
      for (const shown of [panel, full]) {
        assert.deepEqual(
          shown.words.map((word) => word.text),
          expected.map((word) => word.text),
        );
        shown.words.forEach((word, k) => {
          // The frame's time may be a frame behind or ahead of the element's clock.
          const low = fillAt(expected[k], t - 0.05);
          const high = fillAt(expected[k], t + 0.05);
          assert.ok(
            word.fill >= low - 0.001 && word.fill <= high + 0.001,
            `word ${k} of line ${panel.line} at ${t.toFixed(3)} s: ${word.fill}, not ${low}..${high}`,
          );
        });
      }
      checked += 1;
      if (panel.words.some((word) => word.fill > 0.05 && word.fill < 0.95)) partial += 1;
    }
    assert.ok(checked >= 8 && partial >= 2, `${checked} frames checked, ${partial} mid-word`);

    const direction = await page.evaluate(() =>
      ['lyrics-container', 'fpLyricsContainer'].map(
        (box) =>
          getComputedStyle(document.querySelector(`#${box} .lyrics-line.active .lyrics-word`))
            .backgroundImage,
      ),
    );
    for (const image of direction) assert.match(image, /^linear-gradient\(to left,/);
    const leftToRight = await page.evaluate(async () => {
      document.getElementById('pauseBtn').click();
      const { renderLyrics } = await import('/scripts/player/lyrics-view.js');
      renderLyrics({ lyrics: '[00:00.50]<00:00.50>one <00:01.00>two<00:01.50>' });
      (await import('/scripts/player/lyrics-highlight.js')).updateLyrics(0.75);
      const word = document.querySelector('#lyrics-container .lyrics-line.active .lyrics-word');
      return getComputedStyle(word).backgroundImage;
    });
    assert.match(leftToRight, /^linear-gradient\(to right,/);
    assert.deepEqual(errors, []);
  });
});

describe('requests', () => {
  test("two quick starts keep the second track's lyrics even when the first answer comes last", async () => {
    let releaseFirst;
    const firstHeld = new Promise((resolve) => {
      releaseFirst = resolve;
    });
    let firstAsked;
    const firstRequested = new Promise((resolve) => {
      firstAsked = resolve;
    });
    await page.route(/\/api\/lyrics\?id=2&/, async (route) => {
      firstAsked();
      const response = await route.fetch();
      await firstHeld;
      await route.fulfill({ response });
    });
    await play(2);
    await page.waitForFunction(
      () =>
        document.querySelector('#lyrics-container #fpLyricsEmpty')?.textContent === 'Loading...',
    );
    await firstRequested; // sent once the first track plays
    await play(7);
    await waitForLines(5);
    releaseFirst();
    // Wait until the page has the late answer and has dealt with it.
    const late = await page.evaluate(async () => {
      const { state } = await import('/scripts/state.js');
      const payload = await state.lyricsCache.get('2');
      await new Promise((resolve) => setTimeout(resolve, 0));
      return payload.lyrics;
    });
    assert.ok(late.includes((await catalogueLines(2))[0]), "the late answer is the first track's");
    assert.deepEqual((await panelTexts())[0], (await catalogueLines(7))[0]);
    assert.equal((await panelTexts()).length, 5);
    assert.equal(
      await page.evaluate(async () => (await import('/scripts/state.js')).state.activeLyricsId),
      '7',
    );
  });

  test('a failed request is asked again at the next start; an answered one never is', async () => {
    await play(5); // the catalogue has no lyrics for it: 404
    await page.waitForSelector('#lyrics-container > .lyrics-dots', { state: 'attached' });
    await play(4);
    await waitForLines(5);
    await play(5);
    await page.waitForSelector('#lyrics-container > .lyrics-dots', { state: 'attached' });
    await play(4);
    await waitForLines(5);
    assert.equal(requestsFor(5).length, 2);
    assert.equal(requestsFor(4).length, 1);
    const [first] = requestsFor(4);
    assert.deepEqual([...first.keys()], ['id', 'name', 'artist', 'album', 'duration']);
    assert.equal(first.get('name'), 'Demo track 4');
    assert.equal(first.get('album'), 'Unknown');
  });
});

describe('search results', () => {
  test('a search warms the lyrics of its first tracks with their own details; playing one asks nothing more', async () => {
    await page.fill('#songSearch', 'Kestrel');
    await page.waitForFunction(
      () => document.querySelectorAll('#resultsGrid .list-item').length === 4,
    );
    const ids = await page.$$eval('#resultsGrid .list-item', (rows) =>
      rows.map((row) => row.dataset.videoId),
    );
    await page.waitForFunction(
      (n) =>
        performance.getEntriesByType('resource').filter((e) => e.name.includes('/api/lyrics?'))
          .length >= n,
      ids.length,
    );
    assert.deepEqual(lyricsRequests.map((params) => params.get('id')).sort(), [...ids].sort());
    const titles = await page.$$eval('#resultsGrid .list-item .list-title', (cells) =>
      cells.map((cell) => cell.textContent),
    );
    ids.forEach((id, i) => {
      const [params] = requestsFor(id);
      assert.equal(params.get('name'), titles[i], 'each prefetch names its own track');
      assert.match(params.get('artist'), /Kestrel & Finch/);
      assert.match(params.get('duration'), /^0:1\d$/);
    });

    await page.click('#resultsGrid .list-item >> nth=1');
    await page.waitForFunction(
      () => document.querySelectorAll('#lyrics-container .lyrics-line').length > 0,
    );
    assert.equal(requestsFor(ids[1]).length, 1, 'the started track reuses its prefetched lyrics');
  });
});

describe('side panel', () => {
  test('the lyrics button opens a column beside the results, or the whole window at medium width', async () => {
    await page.click('#lyricsToggleBtn');
    const wide = await page.evaluate(() => ({
      panel: document.getElementById('lyricsPanel').getBoundingClientRect().width,
      open: document.querySelector('.content-layout').classList.contains('lyrics-open'),
      active: document.getElementById('lyricsToggleBtn').classList.contains('active'),
    }));
    assert.deepEqual(wide, { panel: 420, open: true, active: true });
    await page.click('#lyricsToggleBtn');
    assert.equal(await page.$eval('#lyricsPanel', (el) => getComputedStyle(el).display), 'none');

    await page.setViewportSize({ width: 700, height: 800 });
    await page.evaluate(async () =>
      (await import('/scripts/player/lyrics-panel.js')).setLyricsPanel(true),
    );
    const medium = await page.$eval('#lyricsPanel', (el) => {
      const r = el.getBoundingClientRect();
      return [r.x, r.y, r.width, r.height];
    });
    assert.deepEqual(medium, [0, 0, 700, 800]);
  });

  test('a long unbroken token wraps inside the panel, in timed and in plain lyrics', async () => {
    await page.click('#lyricsToggleBtn');
    const token = 'la'.repeat(150);
    for (const lyrics of [`[00:01.00] ${token}\n[00:02.00] short`, `${token}\nshort`]) {
      const overflow = await page.evaluate(async (text) => {
        (await import('/scripts/player/lyrics-view.js')).renderLyrics({ lyrics: text });
        const box = document.getElementById('lyrics-container');
        const right = box.getBoundingClientRect().right;
        const lines = [...box.querySelectorAll('.lyrics-line, .lyrics-plain-line')];
        return {
          lines: lines.length,
          scroll: box.scrollWidth - box.clientWidth,
          past: Math.max(...lines.map((line) => line.getBoundingClientRect().right - right)),
          tall:
            lines[0].getBoundingClientRect().height > 2 * lines[1].getBoundingClientRect().height,
        };
      }, lyrics);
      assert.equal(overflow.lines, 2, lyrics);
      assert.ok(overflow.scroll <= 0 && overflow.past <= 0, JSON.stringify(overflow));
      assert.ok(overflow.tall, 'the token runs over several rows');
    }
  });
});

describe('full player', () => {
  test('at narrow width its lyrics area holds a copy of the lines and keeps the sung line centred', async () => {
    await page.setViewportSize({ width: 480, height: 400 });
    await play(4);
    await waitForLines(5);
    // Opened here the way the full player opens itself: the class, then a copy of the panel's lyrics.
    await page.evaluate(async () => {
      const { loadFullPlayerLyrics } = await import('/scripts/player/player-ui.js');
      document.getElementById('fullPlayer').classList.add('open');
      loadFullPlayerLyrics();
    });
    await page.click('#fpLyricsToggleBtn');
    assert.equal(
      await page.$eval('#fullPlayer', (el) => el.classList.contains('lyrics-visible')),
      true,
    );
    assert.equal(
      await page.$eval('#lyricsPanel', (el) => el.classList.contains('closed')),
      true,
      'the side panel stays closed',
    );

    await waitForTime(5.3, 6.7);
    const centred = await page.waitForFunction(() => {
      const area = document.getElementById('fpLyrics').getBoundingClientRect();
      const line = document.querySelector('#fpLyricsContainer .lyrics-line.active');
      if (!line || line.dataset.index !== '2') return false;
      const box = line.getBoundingClientRect();
      const offset = box.top + box.height / 2 - (area.top + area.height / 2);
      return (
        Math.abs(offset) <= 2 && { offset, scrolled: document.getElementById('fpLyrics').scrollTop }
      );
    });
    const { scrolled } = await centred.jsonValue();
    assert.ok(scrolled > 0, 'the lyrics area itself scrolled');

    // A new track's lyrics reach the open full player through the copy.
    const [firstLine] = await catalogueLines(7);
    await play(7);
    await page.waitForFunction(
      (text) => document.querySelector('#fpLyricsContainer .lyrics-line')?.textContent === text,
      firstLine,
    );
  });
});
