// Playback in Chromium through orvel-headless in front of orvel-catalogue with the
// small demo library: DASH and whole-file starts, the deck, pause and resume, the
// element's own pause, next and previous, overtaken starts, the error texts, the
// error log strip and the start-up routes.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { searchSongs, usePlayerStack } from '../support/player-stack.mjs';

const stack = usePlayerStack();

// A fresh page of the player. In-memory addresses are noted with their type, so
// that a test can tell downloaded audio from artwork, and the dashjs players the
// page makes are counted in window.__dashPlayersMade.
async function openPlayer(fragment = '') {
  return stack.openPage(fragment, (page) =>
    page.addInitScript(() => {
      window.__dashPlayersMade = 0;
      let library;
      Object.defineProperty(window, 'dashjs', {
        configurable: true,
        get: () => library,
        set: (value) => {
          const makeFactory = value.MediaPlayer;
          const counted = function MediaPlayer(...args) {
            const factory = makeFactory.apply(this, args);
            const create = factory.create;
            factory.create = function countedCreate(...createArgs) {
              window.__dashPlayersMade += 1;
              return create.apply(this, createArgs);
            };
            return factory;
          };
          library = Object.assign(value, { MediaPlayer: Object.assign(counted, makeFactory) });
        },
      });
      const create = URL.createObjectURL.bind(URL);
      const revoke = URL.revokeObjectURL.bind(URL);
      window.__objectUrls = { made: [], revoked: [] };
      URL.createObjectURL = (blob) => {
        const address = create(blob);
        window.__objectUrls.made.push({ address, type: blob.type });
        return address;
      };
      URL.revokeObjectURL = (address) => {
        window.__objectUrls.revoked.push(address);
        revoke(address);
      };
    }),
  );
}

// Sets fields of the page's `state`, then starts `song` with playSong.
async function play(page, song, fields = {}) {
  await page.evaluate(
    async ({ song: s, fields: f }) => {
      const { state } = await import('/scripts/state.js');
      const { playSong } = await import('/scripts/player/audio-core.js');
      Object.assign(state, f);
      playSong(s.videoId, s.title, s.thumb, s.channel, '', s.duration);
    },
    { song, fields },
  );
}

const readState = (page, keys) =>
  page.evaluate(async (k) => {
    const { state } = await import('/scripts/state.js');
    return Object.fromEntries(k.map((key) => [key, state[key]]));
  }, keys);

// Resolves once `title` is on the deck and the element plays past `seconds`.
function playing(page, title, seconds = 0.5) {
  return page.waitForFunction(
    ([expected, past]) => {
      const audio = document.getElementById('audio');
      return (
        document.getElementById('currentTitle').textContent === expected &&
        !audio.paused &&
        audio.currentTime > past
      );
    },
    [title, seconds],
    { timeout: 20000 },
  );
}

const deck = (page) =>
  page.evaluate(() => {
    const text = (id) => document.getElementById(id).textContent;
    const shown = (id) => document.getElementById(id).style.display;
    return {
      title: text('currentTitle'),
      artists: text('currentStatus'),
      time: text('currentTime'),
      duration: text('duration'),
      play: shown('playBtn'),
      pause: shown('pauseBtn'),
      windowTitle: document.title,
    };
  });

function streamRequests(page) {
  const seen = [];
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.pathname.startsWith('/stream')) seen.push(url.pathname + url.search);
  });
  return seen;
}

const nothingQueued = {
  queue: [],
  searchPlaybackQueue: [],
  searchPlaybackIndex: -1,
  currentSearchList: [],
  currentIndex: -1,
};

describe('DASH playback', () => {
  test('a track from a search reply plays from its manifest and the deck follows it', async () => {
    const { page, errors } = await openPlayer();
    const requests = streamRequests(page);
    const [song] = await searchSongs(page, 'kestrel');
    await play(page, song);
    await playing(page, song.title, 1.5);
    await page.waitForFunction(() => document.getElementById('currentTime').textContent !== '0:00');

    assert.equal(requests[0], `/stream?id=${song.videoId}&format=flac`);
    assert.ok(
      requests.slice(1).every((address) => address.startsWith('/stream/')),
      requests.join('\n'),
    );
    const shown = await deck(page);
    assert.equal(shown.title, song.title);
    assert.equal(shown.artists, song.channel);
    assert.equal(shown.duration, song.duration);
    assert.deepEqual([shown.play, shown.pause], ['none', 'flex']);
    assert.equal(shown.windowTitle, `${song.title} - Orvel`);

    // The accent colour comes from the artwork and is kept for the next start.
    await page.waitForFunction(() =>
      /^#[0-9a-f]{6}ff$/.test(localStorage.getItem('orvel_song_accent') || ''),
    );
    const accent = await page.evaluate(() => [
      localStorage.getItem('orvel_song_accent'),
      document.documentElement.style.getPropertyValue('--accent'),
    ]);
    assert.equal(accent[0], accent[1]);
    const history = await page.evaluate(
      () => JSON.parse(localStorage.getItem('orvel_play_history'))[0],
    );
    assert.equal(history.videoId, song.videoId);
    const recentArtists = await page.evaluate(() =>
      JSON.parse(localStorage.getItem('orvel_recent_artists')),
    );
    assert.ok(recentArtists.includes(song.channel));
    assert.deepEqual(errors, []);
  });

  test('pause keeps the position and flips the buttons; play goes on from there', async () => {
    const { page, errors } = await openPlayer();
    const [song] = await searchSongs(page, 'kestrel');
    await play(page, song);
    await playing(page, song.title, 1);

    await page.click('#pauseBtn');
    // What the user sees of the pause: the element's "pause" event, which comes after
    // the element has stopped, gives the window its plain title back.
    await page.waitForFunction(
      () =>
        document.getElementById('audio').paused &&
        document.title === 'Orvel' &&
        document.getElementById('playBtn').style.display === 'flex',
    );
    const stoppedAt = await page.evaluate(() => document.getElementById('audio').currentTime);
    let shown = await deck(page);
    assert.deepEqual([shown.play, shown.pause, shown.windowTitle], ['flex', 'none', 'Orvel']);
    assert.deepEqual(await readState(page, ['userPaused']), { userPaused: true });
    await page.waitForTimeout(400);
    assert.equal(
      await page.evaluate(() => document.getElementById('audio').currentTime),
      stoppedAt,
    );

    await page.click('#playBtn');
    const resumedAt = await page.evaluate(() => document.getElementById('audio').currentTime);
    assert.ok(resumedAt >= stoppedAt, `resumed at ${resumedAt}, paused at ${stoppedAt}`);
    await page.waitForFunction(
      ([from, title]) =>
        document.getElementById('audio').currentTime > from + 0.3 && document.title === title,
      [stoppedAt, `${song.title} - Orvel`],
    );
    shown = await deck(page);
    assert.deepEqual(
      [shown.play, shown.pause, shown.windowTitle],
      ['none', 'flex', `${song.title} - Orvel`],
    );
    assert.deepEqual(errors, []);
  });

  test('the element pausing by itself at the end of the last track leaves the deck playing', async () => {
    const { page, errors } = await openPlayer();
    const [song] = await searchSongs(page, 'kestrel');
    await play(page, song, nothingQueued);
    await playing(page, song.title, 0.3);
    await page.evaluate(() => {
      const audio = document.getElementById('audio');
      audio.currentTime = audio.duration - 0.4;
    });
    await page.waitForFunction(() => document.getElementById('audio').ended, null, {
      timeout: 20000,
    });
    const shown = await deck(page);
    assert.deepEqual(
      [shown.play, shown.pause, shown.windowTitle],
      ['none', 'flex', `${song.title} - Orvel`],
    );
    assert.deepEqual(await readState(page, ['userPaused', 'currentSongId']), {
      userPaused: false,
      currentSongId: song.videoId,
    });
    assert.deepEqual(errors, []);
  });

  test('next and previous walk the current list and wrap around', async () => {
    const { page, errors } = await openPlayer();
    const requests = streamRequests(page);
    const list = (await searchSongs(page, 'a')).slice(0, 3);
    assert.equal(list.length, 3, 'the demo library answers three tracks or more');
    // A first key press fetches the DASH library; the page then makes its one player while idle, before any start.
    await page.keyboard.press('Shift');
    await page.waitForFunction(() => window.__dashPlayersMade === 1);
    await play(page, list[0], {
      ...nothingQueued,
      currentSearchList: list,
      currentIndex: 0,
      shuffleOn: false,
    });
    await playing(page, list[0].title);

    const steps = [
      ['#nextBtn', 1],
      ['#nextBtn', 2],
      ['#nextBtn', 0],
      ['#prevBtn', 2],
      ['#prevBtn', 1],
    ];
    for (const [button, index] of steps) {
      // The track after the playing one is fetched ahead once it has played a second: let that begin
      // first, so that it cannot fall between the click and the start.
      await page.waitForFunction(() =>
        import('/scripts/player/preload.js').then(
          ({ preloadedTrack }) => preloadedTrack() !== null,
        ),
      );
      const before = requests.length;
      await page.click(button);
      await playing(page, list[index].title, 0.3);
      assert.equal(
        (await readState(page, ['currentIndex'])).currentIndex,
        index,
        `${button} to ${index}`,
      );
      // The first manifest asked for after the click is the track's own (the next one may be fetched ahead later).
      assert.equal(
        requests.slice(before).filter((address) => !address.startsWith('/stream/'))[0],
        `/stream?id=${list[index].videoId}&format=flac`,
      );
    }
    assert.equal(
      await page.evaluate(() => window.__dashPlayersMade),
      1,
      'every track reuses the player',
    );
    assert.deepEqual(errors, []);
  });
});

describe('with DASH streaming switched off', () => {
  test('the whole file plays from memory, and the next start releases it', async () => {
    const { page, errors } = await openPlayer();
    const requests = streamRequests(page);
    const [first, second] = await searchSongs(page, 'kestrel');
    await play(page, first, { disableDash: true });
    await playing(page, first.title, 1);
    assert.deepEqual(requests, [`/stream?id=${first.videoId}&format=flac&direct=1`]);
    const shown = await page.evaluate(async () => {
      const { state } = await import('/scripts/state.js');
      const { getDashPlayer } = await import('/scripts/player/dash-player.js');
      const audio = document.getElementById('audio');
      return {
        src: audio.src,
        blob: state._dashBlobUrl,
        dash: getDashPlayer() !== null,
        made: window.__objectUrls.made,
      };
    });
    assert.equal(shown.src, shown.blob);
    assert.equal(shown.dash, false);
    assert.deepEqual(
      shown.made.filter((entry) => entry.type.startsWith('audio/')).map((entry) => entry.address),
      [shown.blob],
    );

    await play(page, second);
    await playing(page, second.title, 0.3);
    assert.ok((await page.evaluate(() => window.__objectUrls.revoked)).includes(shown.blob));
    assert.deepEqual(errors, []);
  });

  test("a 404 from the direct stream shows the fallback toast, then the element's loading error", async () => {
    const { page, errors } = await openPlayer();
    const requests = streamRequests(page);
    await page.evaluate(() => {
      // every toast shown, in order (the failed start's follows the fallback's at once)
      window.__toasts = [];
      new MutationObserver(() => {
        const text = document.getElementById('toast')?.textContent;
        if (text && text !== window.__toasts.at(-1)) window.__toasts.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await play(
      page,
      { videoId: 'no-such-track', title: 'Missing', thumb: '', channel: 'Nobody', duration: '' },
      { disableDash: true },
    );
    await page.waitForFunction(
      () => document.getElementById('currentStatus').textContent === 'Error loading audio',
    );
    assert.deepEqual(await page.evaluate(() => window.__toasts), [
      'Direct stream unavailable, falling back',
      'Error loading audio',
    ]);
    assert.deepEqual(requests.slice(0, 2), [
      '/stream?id=no-such-track&format=flac&direct=1',
      '/stream?id=no-such-track&format=flac&direct=1',
    ]);
    assert.equal(await page.evaluate(() => document.getElementById('audio').error.code), 4);
    assert.deepEqual(await readState(page, ['userPaused']), { userPaused: true });
    assert.deepEqual((await deck(page)).play, 'flex');
    assert.deepEqual(errors, []);
  });

  test('two quick starts end with the second track, however late the first download arrives', async () => {
    const { page, errors } = await openPlayer();
    const [first, second] = await searchSongs(page, 'kestrel');
    const firstAddress = `/stream?id=${first.videoId}&format=flac&direct=1`;
    let releaseFirst;
    const firstHeld = new Promise((resolve) => {
      releaseFirst = resolve;
    });
    let firstArrived;
    const firstRequested = new Promise((resolve) => {
      firstArrived = resolve;
    });
    await page.route(
      (url) => url.pathname + url.search === firstAddress,
      async (route) => {
        firstArrived();
        await firstHeld;
        await route.continue().catch(() => {}); // the page may have given up on it already
      },
    );

    await play(page, first, { disableDash: true });
    await firstRequested;
    await play(page, second);
    await playing(page, second.title, 1);
    releaseFirst();
    await page.waitForTimeout(500);

    const outcome = await page.evaluate(async () => {
      const { state } = await import('/scripts/state.js');
      const audio = document.getElementById('audio');
      return {
        src: audio.src,
        blob: state._dashBlobUrl,
        duration: audio.duration,
        paused: audio.paused,
        audioUrls: window.__objectUrls.made
          .filter((entry) => entry.type.startsWith('audio/'))
          .map((entry) => entry.address),
        toast: document.getElementById('toast')?.textContent ?? '',
      };
    });
    assert.equal(outcome.src, outcome.blob);
    assert.deepEqual(outcome.audioUrls, [outcome.blob], 'the overtaken download made no address');
    assert.equal(outcome.paused, false);
    assert.equal(outcome.toast, '', 'the overtaken start shows nothing');
    assert.equal((await deck(page)).title, second.title);
    const seconds = (text) => text.split(':').reduce((total, part) => total * 60 + Number(part), 0);
    assert.equal(
      Math.round(outcome.duration),
      seconds(second.duration),
      'the element holds the second track',
    );
    assert.deepEqual(errors, []);
  });
});

describe('errors', () => {
  // A server that starts sending audio and then fails: the first range answers
  // a third of the real file, every later one a 503.
  test('a network failure mid-stream reads "Unavailable, try again shortly"', async () => {
    const { page, errors } = await openPlayer();
    // Without the DASH library (it fails to load) the element gets the whole file's address.
    await page.route(
      (url) => url.pathname.endsWith('/vendor/dash.all.min.js'),
      (route) => route.fulfill({ status: 404, body: '' }),
    );
    const [song] = await searchSongs(page, 'kestrel');
    const plainAddress = `/stream?id=${song.videoId}&format=flac&direct=1`;
    let answered = 0;
    await page.route(
      (url) => url.pathname + url.search === plainAddress,
      async (route) => {
        answered += 1;
        if (answered > 1) return route.fulfill({ status: 503, body: '' });
        const whole = await (
          await route.fetch({
            url: `${stack.host.url}stream?id=${song.videoId}&format=flac&direct=1`,
          })
        ).body();
        const part = whole.subarray(0, Math.floor(whole.length / 3));
        return route.fulfill({
          status: 206,
          headers: {
            'content-type': 'audio/flac',
            'accept-ranges': 'bytes',
            'content-range': `bytes 0-${part.length - 1}/${whole.length}`,
          },
          body: part,
        });
      },
    );
    await play(page, song);
    await page.waitForFunction(
      () =>
        document.getElementById('currentStatus').textContent === 'Unavailable, try again shortly',
      null,
      { timeout: 20000 },
    );
    assert.equal(await page.evaluate(() => document.getElementById('audio').error.code), 2);
    assert.deepEqual(
      [(await deck(page)).play, (await readState(page, ['userPaused'])).userPaused],
      ['flex', true],
    );
    assert.deepEqual(errors, []);
  });

  test('an uncaught error shows in the strip along the top of the window', async () => {
    const { page, errors } = await openPlayer();
    await page.evaluate(() =>
      setTimeout(() => {
        throw new Error('strip <check>');
      }, 0),
    );
    await page.waitForSelector('#_errlog');
    const strip = await page.$eval('#_errlog', (element) => ({
      text: element.textContent,
      top: element.getBoundingClientRect().top,
      width: element.getBoundingClientRect().width,
      viewport: window.innerWidth,
      z: getComputedStyle(element).zIndex,
      color: getComputedStyle(element).color,
    }));
    assert.match(strip.text, /strip <check>\n$/);
    assert.deepEqual(
      [strip.top, strip.width, strip.z, strip.color],
      [0, strip.viewport, '99999', 'rgb(255, 68, 68)'],
    );
    assert.equal(errors.length, 1);
  });
});

describe('start-up routes', () => {
  // The page opened at an address asks the catalogue for what the address names: the pages' requests
  // (album, artist, track, home recommendations) in the order the page makes them.
  async function openNotingPageRequests(fragment) {
    const asked = [];
    let firstAnswered;
    const { page, errors } = await stack.openPage(fragment, (page) =>
      page.on('request', (request) => {
        const { pathname } = new URL(request.url());
        if (!/^\/api\/(album|artist|track|recommendations)(\/|$)/.test(pathname)) return;
        asked.push(decodeURIComponent(pathname));
        firstAnswered ??= request.response();
      }),
    );
    await page.waitForFunction(
      () =>
        document.getElementById('songSearch').placeholder !==
        'Search for tracks, artists, albums...',
    );
    for (let waited = 0; !firstAnswered && waited < 10000; waited += 50)
      await new Promise((resolve) => setTimeout(resolve, 50));
    await firstAnswered;
    await page.waitForTimeout(500); // the page draws the answer and asks for whatever that view needs next
    return { page, errors, asked };
  }

  const cases = [
    ['#album/123', '/api/album/123'],
    ['#artist/   ', '/api/recommendations'],
    ['#artist/Kestrel%20%26%20Finch', '/api/artist/Kestrel & Finch'],
    ['', '/api/recommendations'],
  ];
  for (const [fragment, first] of cases) {
    test(`opening the page at "${fragment}"`, async () => {
      const { page, errors, asked } = await openNotingPageRequests(fragment);
      assert.equal(asked[0], first);
      const home = first === '/api/recommendations';
      assert.equal(
        asked.includes('/api/recommendations'),
        home,
        `home's recommendations asked for: ${asked.join(', ')}`,
      );
      assert.equal(
        new URL(page.url()).hash,
        new URL(stack.host.url + fragment).hash,
        'the fragment is left as it was',
      );
      assert.deepEqual(errors, []);
    });
  }
});
