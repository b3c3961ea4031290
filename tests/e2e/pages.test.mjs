// The artist, album, track and discography pages in Chromium, through
// orvel-headless in front of orvel-catalogue: from a search to an artist, its
// popular tracks played in order, one of its albums, a track page and back
// through all of them; every page opened from its address at start, unknown
// names and ids; following an artist as a signed-in user; the discography; a
// page load that a newer view overtakes; names with address and markup
// characters; and the home view and queue view showing their own content.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { launchBrowser } from '../support/browser.mjs';
import { startCatalogueWithLibrary } from '../support/catalogue.mjs';
import { startHeadless } from '../support/processes.mjs';
import { searchInPage, usePlayerStack } from '../support/player-stack.mjs';

const wired = (page) =>
  page.waitForFunction(
    () => document.getElementById('songSearch').placeholder === 'Search songs, artists...',
  );
const text = (page, selector) => page.$eval(selector, (element) => element.textContent);
const texts = (page, selector) =>
  page.$$eval(selector, (elements) => elements.map((element) => element.textContent));
const shown = (page, selector) =>
  page.$eval(selector, (element) => element.style.display !== 'none');
const activeRail = (page) =>
  page.$$eval('.rail-btn.active', (buttons) => buttons.map((button) => button.id));

const readState = (page, keys) =>
  page.evaluate(async (k) => {
    const { state } = await import('/scripts/state.js');
    return JSON.parse(JSON.stringify(Object.fromEntries(k.map((key) => [key, state[key]]))));
  }, keys);

function playing(page, title) {
  return page.waitForFunction(
    (expected) => {
      const audio = document.getElementById('audio');
      return (
        document.getElementById('currentTitle').textContent === expected &&
        !audio.paused &&
        audio.currentTime > 0
      );
    },
    title,
    { timeout: 20000 },
  );
}

// Resolves once no back navigation is replaying any more.
async function back(page) {
  await page.click('#headerBackBtn');
  await page.evaluate(async () => {
    const { state } = await import('/scripts/state.js');
    while (state._goingBack) await new Promise((resolve) => setTimeout(resolve, 10));
  });
}

const artistDrawn = (page, name) =>
  page.waitForFunction((n) => document.querySelector('.artist-hero-name')?.textContent === n, name);
const albumDrawn = (page, title) =>
  page.waitForFunction(
    (t) =>
      document.querySelector('.album-spotify-title')?.textContent === t &&
      ['Album', 'EP', 'Single', 'Compilation'].includes(
        document.querySelector('.album-type-label')?.textContent,
      ),
    title,
  );
const gridMessage = (page, message) =>
  page.waitForFunction(
    (m) => document.querySelector('#resultsGrid > .dim-message')?.textContent === m,
    message,
  );

function catalogueJson(page, path) {
  return page.evaluate(async (p) => (await fetch(p)).json(), path);
}

describe('pages with the demo catalogue', () => {
  const stack = usePlayerStack();

  async function openPlayer(fragment = '') {
    await stack.browser.clearCookies();
    const { page, errors } = await stack.openPage();
    await page.evaluate(() => localStorage.clear());
    if (fragment) await page.goto(`${stack.host.url}${fragment}`, { waitUntil: 'load' });
    await page.reload({ waitUntil: 'load' });
    await wired(page);
    return { page, errors };
  }

  test('search, artist, its popular tracks in order, one of its albums, a track page, then back through all of them', async () => {
    const { page, errors } = await openPlayer();
    await searchInPage(page, 'kestrel');
    await page.click('#searchTabs .search-tab[data-tab="artists"]');
    await page.click('#resultsGrid .song-card >> text=Kestrel & Finch');
    await artistDrawn(page, 'Kestrel & Finch');
    assert.equal(await page.evaluate(() => location.hash), '#artist/Kestrel%20%26%20Finch');
    assert.equal(await text(page, '#viewTitle'), 'Kestrel & Finch');
    assert.deepEqual(await activeRail(page), []);

    const reply = await catalogueJson(page, '/api/artist/Kestrel%20%26%20Finch');
    const popular = reply.tracks.slice(0, 12).map((track) => track.name);
    assert.ok(popular.length >= 2, 'the demo artist has at least two tracks');
    assert.deepEqual(await texts(page, '.artist-track-item .artist-track-title'), popular);
    const context = await readState(page, ['searchPlaybackQueue', 'playbackSource']);
    assert.deepEqual(
      context.searchPlaybackQueue.map((song) => song.title),
      popular,
    );
    assert.deepEqual(context.playbackSource, { type: 'artist', id: 'Kestrel & Finch' });

    await page.click('#artistPlayAll');
    await playing(page, popular[0]);
    assert.equal(
      await page.$eval('.artist-track-item:nth-child(1)', (item) =>
        item.classList.contains('active'),
      ),
      true,
    );
    await page.click('#nextBtn');
    await playing(page, popular[1]);
    assert.equal(
      await page.$eval('.artist-track-item:nth-child(2)', (item) =>
        item.classList.contains('active'),
      ),
      true,
    );

    // Releases: one section per kind that has any, each card opening its album.
    const cards = await page.$$eval('.artist-album-card', (list) =>
      list.map((card) => [
        card.dataset.albumId,
        card.querySelector('.artist-album-title').textContent,
      ]),
    );
    assert.ok(cards.length >= 1);
    const [albumId, albumTitle] = cards[0];
    await page.click(`.artist-album-card[data-album-id="${albumId}"] .artist-album-title`);
    await albumDrawn(page, albumTitle);
    assert.equal(await text(page, '#viewTitle'), albumTitle);
    const album = await catalogueJson(page, `/api/album/${albumId}`);
    assert.deepEqual(
      await texts(page, '.album-track-row .album-track-title'),
      album.tracks.map((track) => track.name),
    );
    const meta = await texts(page, '.album-spotify-meta span');
    assert.deepEqual(meta.slice(-2), [
      `${album.tracks.length} songs`,
      `${Math.floor(album.tracks.reduce((sum, t) => sum + t.duration_ms, 0) / 60000)} min`,
    ]);
    const recent = await page.evaluate(() =>
      JSON.parse(localStorage.getItem('orvel_recent_albums')),
    );
    assert.deepEqual(
      recent.map((entry) => entry.id),
      [albumId],
    );

    // A track page, as a shared link opens it: a track this page has never shown
    // comes from the catalogue, with its album link; its snapshot then serves it.
    const other = await catalogueJson(page, '/api/artist/Aurora%20Vale');
    const seen = new Set(
      [...(await catalogueJson(page, '/api/search?q=kestrel')).tracks, ...album.tracks].map((t) =>
        String(t.id),
      ),
    );
    const track = other.tracks.find((candidate) => !seen.has(String(candidate.id))); // not shown on this page before
    assert.ok(track, 'the demo has a track this page has not shown');
    const openTrack = () =>
      page.evaluate((id) => {
        location.hash = `#track/${id}`;
      }, String(track.id));
    // Other views may have kept a snapshot of it; without one only the catalogue knows it.
    await page.evaluate((id) => localStorage.removeItem(`qen_track_${id}`), String(track.id));
    const trackDrawn = () =>
      page.waitForFunction(
        (title) =>
          document.querySelector('.album-type-label')?.textContent === 'SINGLE' &&
          document.getElementById('viewTitle').textContent === title,
        track.name,
      );
    await openTrack();
    await trackDrawn();
    assert.equal(
      await page.$eval('.track-album-link', (link) => link.getAttribute('href')),
      `#album/${track.albumId}`,
    );
    assert.deepEqual(
      (await readState(page, ['searchPlaybackQueue'])).searchPlaybackQueue.map(
        (song) => song.videoId,
      ),
      [String(track.id)],
    );
    await page.click('.track-album-link');
    await albumDrawn(page, track.album);
    await back(page);
    await trackDrawn();
    assert.equal(
      await page.$('.track-album-link'),
      null,
      'drawn from the snapshot, which knows no album',
    );

    await back(page);
    await albumDrawn(page, albumTitle);
    await back(page);
    await artistDrawn(page, 'Kestrel & Finch');
    await back(page);
    assert.equal(await text(page, '#sectionLabel'), 'Results for "kestrel"');
    assert.equal(await text(page, '#viewTitle'), 'Search');
    assert.ok(
      (await page.$$('#resultsGrid .song-card')).length > 0,
      'the artists tab is drawn again',
    );

    // Going back leaves the address at the track; the album link still opens its album.
    await page.evaluate(() => {
      location.hash = '#artist/Kestrel%20%26%20Finch';
    });
    await artistDrawn(page, 'Kestrel & Finch');
    await page.click(`.artist-album-card[data-album-id="${albumId}"] .artist-album-title`);
    await albumDrawn(page, albumTitle);
    await back(page);
    await artistDrawn(page, 'Kestrel & Finch');
    await page.click(`.artist-album-card[data-album-id="${albumId}"] .artist-album-title`);
    await albumDrawn(page, albumTitle);
    assert.deepEqual(errors, []);
  });

  test("the mouse's back and forward buttons step through the view history", async () => {
    const { page, errors } = await openPlayer();
    await searchInPage(page, 'kestrel');
    await page.click('#searchTabs .search-tab[data-tab="artists"]');
    await page.click('#resultsGrid .song-card >> text=Kestrel & Finch');
    await artistDrawn(page, 'Kestrel & Finch');
    const albumTitle = await text(page, '.artist-album-card .artist-album-title');
    await page.click('.artist-album-card');
    await albumDrawn(page, albumTitle);

    const sideButton = (button) =>
      page.evaluate(async (b) => {
        document.body.dispatchEvent(new MouseEvent('mouseup', { button: b, bubbles: true }));
        const { state } = await import('/scripts/state.js');
        while (state._goingBack) await new Promise((resolve) => setTimeout(resolve, 10));
      }, button);
    const artistOnScreen = () => artistDrawn(page, 'Kestrel & Finch');
    const albumOnScreen = () => albumDrawn(page, albumTitle);
    const steps = [
      { button: 3, what: 'back to the artist', drawn: artistOnScreen },
      { button: 4, what: 'forward to the album', drawn: albumOnScreen },
      { button: 4, what: 'nothing further forward', drawn: albumOnScreen },
      { button: 3, what: 'back to the artist again', drawn: artistOnScreen },
      { button: 3, what: 'back to the results', drawn: () => page.waitForSelector('#searchTabs') },
      { button: 4, what: 'forward to the artist', drawn: artistOnScreen },
    ];
    for (const { button, what, drawn } of steps) {
      await sideButton(button);
      await drawn().catch((error) => assert.fail(`${what}: ${error.message}`));
    }
    assert.deepEqual(errors, []);
  });

  test('a newly opened view starts at its top; back and forward return to where the user was', async () => {
    const { page, errors } = await openPlayer();
    await page.setViewportSize({ width: 1024, height: 420 }); // every page here is taller than this
    const scrollTop = () => page.$eval('.main-content', (column) => Math.round(column.scrollTop));
    const scrollTo = (top) =>
      page.$eval(
        '.main-content',
        (column, t) => {
          column.scrollTop = t;
          return Math.round(column.scrollTop);
        },
        top,
      );
    const sideButton = (button) =>
      page.evaluate(async (b) => {
        document.body.dispatchEvent(new MouseEvent('mouseup', { button: b, bubbles: true }));
        const { state } = await import('/scripts/state.js');
        while (state._goingBack) await new Promise((resolve) => setTimeout(resolve, 10));
      }, button);

    await searchInPage(page, 'kestrel');
    await page.click('#searchTabs .search-tab[data-tab="artists"]');
    await page.click('#resultsGrid .song-card >> text=Kestrel & Finch');
    await artistDrawn(page, 'Kestrel & Finch');
    assert.equal(await scrollTop(), 0, 'the artist page opens at its top');
    const artistTop = await scrollTo(10000);
    assert.ok(artistTop > 100, `the artist page scrolls (${artistTop})`);
    const albumTitle = await text(page, '.artist-album-card .artist-album-title');
    await page.$eval('.artist-album-card', (card) => card.click());
    await albumDrawn(page, albumTitle);
    assert.equal(await scrollTop(), 0, 'the album page opens at its top, its hero in view');
    const albumTop = await scrollTo(60);
    assert.ok(albumTop > 0, 'the album page scrolls');

    const steps = [
      {
        move: () => back(page),
        what: 'back to the artist',
        drawn: () => artistDrawn(page, 'Kestrel & Finch'),
        top: artistTop,
      },
      {
        move: () => sideButton(4),
        what: 'forward to the album',
        drawn: () => albumDrawn(page, albumTitle),
        top: albumTop,
      },
      {
        move: () => sideButton(3),
        what: 'back to the artist again',
        drawn: () => artistDrawn(page, 'Kestrel & Finch'),
        top: artistTop,
      },
    ];
    for (const { move, what, drawn, top } of steps) {
      await move();
      await drawn().catch((error) => assert.fail(`${what}: ${error.message}`));
      assert.equal(await scrollTop(), top, what);
    }
    await page.click('#navSettings');
    await page.$eval('#settingsContent', (region) => (region.scrollTop = 300));
    await page.click('#navHome');
    await page.click('#navSettings');
    assert.equal(
      await page.$eval('#settingsContent', (region) => region.scrollTop),
      0,
      'Settings opened again starts at its top',
    );
    assert.deepEqual(errors, []);
  });

  test('every page opens from its address at start; unknown names and ids say so', async () => {
    const { page, errors } = await openPlayer();
    const reply = await catalogueJson(page, '/api/artist/Aurora%20Vale');
    const albumId = reply.albums[0].id;
    const album = await catalogueJson(page, `/api/album/${albumId}`);
    const trackId = album.tracks[1].id;
    const cases = [
      ['#artist/Aurora%20Vale', () => artistDrawn(page, 'Aurora Vale'), 'Aurora Vale'],
      [`#album/${albumId}`, () => albumDrawn(page, album.album), album.album],
      [
        `#track/${trackId}`,
        () =>
          page.waitForFunction(
            () => document.querySelector('.album-type-label')?.textContent === 'SINGLE',
          ),
        album.tracks[1].name,
      ],
      [
        '#discography/Aurora%20Vale',
        () => page.waitForFunction(() => document.querySelector('.discog-entry .list-item')),
        'Aurora Vale \u2022  Discography',
      ],
      [
        '#artist/No%20Such%20Artist',
        () => gridMessage(page, 'No tracks found for this artist.'),
        'No Such Artist',
      ],
      ['#album/424242', () => gridMessage(page, 'No tracks found for this album.'), 'Album'],
      [
        '#track/424242',
        () =>
          gridMessage(page, 'Could not load track. Try playing this track first, then share it.'),
        'Track',
      ],
      [
        '#discography/No%20Such%20Artist',
        () => gridMessage(page, 'No releases found for this artist.'),
        'No Such Artist \u2022  Discography',
      ],
      [
        '#artist/%20%20',
        () =>
          page.waitForFunction(
            () => document.getElementById('viewTitle').textContent === 'Explore',
          ),
        'Explore',
      ],
    ];
    for (const [fragment, drawn, title] of cases) {
      await page.goto(`${stack.host.url}/${fragment}`, { waitUntil: 'load' });
      await page.reload({ waitUntil: 'load' }); // a fresh start at that address
      await drawn();
      assert.equal(await text(page, '#viewTitle'), title, fragment);
      assert.equal(
        await page.$('#resultsGrid .song-card.loading'),
        null,
        `${fragment}: no loading cards left`,
      );
    }
    assert.deepEqual(errors, []);
  });

  test('at 480 px the album and track heroes stack from the left: artwork, then the title block', async () => {
    const { page, errors } = await openPlayer();
    await page.setViewportSize({ width: 480, height: 800 });
    const reply = await catalogueJson(page, '/api/artist/Aurora%20Vale');
    const album = await catalogueJson(page, `/api/album/${reply.albums[0].id}`);
    for (const address of [`#album/${reply.albums[0].id}`, `#track/${album.tracks[0].id}`]) {
      await page.evaluate((fragment) => {
        location.hash = fragment;
      }, address);
      await page.waitForSelector('.album-spotify-hero .album-spotify-title');
      const hero = await page.$eval('.album-spotify-hero', (element) => {
        const box = (node) => node.getBoundingClientRect();
        const inner = box(element.querySelector('.album-spotify-inner'));
        const art = box(element.querySelector('.album-art-wrap'));
        const title = box(element.querySelector('.album-spotify-title'));
        return {
          inner: inner.left,
          art: art.left,
          artBottom: art.bottom,
          title: title.left,
          titleTop: title.top,
        };
      });
      assert.equal(
        hero.art,
        hero.inner,
        `${address}: artwork at the left: ${JSON.stringify(hero)}`,
      );
      assert.equal(hero.title, hero.inner, `${address}: title at the left`);
      assert.ok(hero.titleTop >= hero.artBottom, `${address}: title under the artwork`);
    }
    assert.deepEqual(errors, []);
  });

  test('a signed-in user follows and unfollows an artist; without a user the button does nothing', async () => {
    const { page, errors } = await openPlayer('#artist/Nadia%20Karim');
    await artistDrawn(page, 'Nadia Karim');
    const posts = [];
    page.on('request', (request) => {
      if (request.method() === 'POST' && request.url().includes('/artists/'))
        posts.push(new URL(request.url()).pathname);
    });
    await page.click('#artistFollowBtn');
    await page.waitForTimeout(200);
    assert.deepEqual(posts, [], 'nobody signed in: no request');

    const user = `follower${Date.now()}`;
    const signedUp = await page.evaluate(async (name) => {
      const response = await fetch('/api/register', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ username: name, password: 'correct horse 42' }),
      });
      const { state } = await import('/scripts/state.js');
      state.currentUser = name;
      state.followedArtists = [];
      return response.ok;
    }, user);
    assert.equal(signedUp, true);
    await page.evaluate(() => {
      location.hash = '#artist/nadia%20karim';
    }); // the name as a link may write it
    await artistDrawn(page, 'Nadia Karim');
    const followed = () =>
      page.evaluate(
        async (name) => (await (await fetch(`/artists/followed?username=${name}`)).json()).artists,
        user,
      );
    const isFollowing = () =>
      page.$eval('#artistFollowBtn', (button) => button.classList.contains('following'));

    await page.click('#artistFollowBtn');
    await page.waitForFunction(
      () => document.getElementById('toast')?.textContent === 'Following artist',
    );
    assert.equal(await isFollowing(), true);
    assert.deepEqual((await readState(page, ['followedArtists'])).followedArtists, ['Nadia Karim']);
    assert.deepEqual(await followed(), ['Nadia Karim']);

    await page.click('#artistFollowBtn');
    await page.waitForFunction(
      () => document.getElementById('toast')?.textContent === 'Unfollowed artist',
    );
    assert.equal(await isFollowing(), false);
    assert.deepEqual((await readState(page, ['followedArtists'])).followedArtists, []);
    assert.deepEqual(await followed(), []);
    assert.deepEqual(posts, ['/artists/follow', '/artists/unfollow']);

    // A catalogue that refuses changes nothing and says nothing; one that cannot be reached says so.
    await page.route('**/artists/follow', (route) => route.fulfill({ status: 401, body: '{}' }));
    await page.click('#artistFollowBtn');
    await page.waitForTimeout(300);
    assert.equal(await isFollowing(), false);
    await page.unroute('**/artists/follow');
    await page.route('**/artists/follow', (route) => route.abort());
    await page.click('#artistFollowBtn');
    await page.waitForFunction(
      () => document.getElementById('toast')?.textContent === 'Failed to update follow status',
    );
    assert.equal(await isFollowing(), false);
    assert.deepEqual(errors, []);
  });

  test('the discography: releases with their tracks; a track plays in its release, next walks that release', async () => {
    const { page, errors } = await openPlayer('#artist/Aurora%20Vale');
    await artistDrawn(page, 'Aurora Vale');
    await page.click('.discography-btn');
    await page.waitForFunction(
      () => document.querySelectorAll('.discog-entry .list-item').length > 0,
    );
    assert.equal(await text(page, '#viewTitle'), 'Aurora Vale \u2022  Discography');
    assert.deepEqual(await activeRail(page), []);
    const reply = await catalogueJson(page, '/api/artist/Aurora%20Vale');
    const first = await catalogueJson(page, `/api/album/${reply.albums[0].id}`);
    assert.equal(await text(page, '.discog-entry .discog-title'), reply.albums[0].title);
    const titles = first.tracks.map((track) => track.name);
    assert.ok(titles.length >= 3);
    assert.deepEqual(await texts(page, '.discog-entry:first-of-type .list-title'), titles);

    await page.click('.discog-entry:first-of-type .list-item-wrap:nth-child(2) .list-num');
    await playing(page, titles[1]);
    await page.click('#nextBtn');
    await playing(page, titles[2]);
    const marked = await page.$$eval('.discog-tracks .list-item.active', (rows) =>
      rows.map((row) => row.querySelector('.list-title').textContent),
    );
    assert.deepEqual(marked, [titles[2]]);
    assert.deepEqual((await readState(page, ['playbackSource'])).playbackSource, {
      type: 'artist',
      id: 'Aurora Vale',
    });
    assert.deepEqual(errors, []);
  });

  test('a page load that a newer view overtakes draws nothing and leaves the list alone', async () => {
    const { page, errors } = await openPlayer();
    await searchInPage(page, 'kestrel');
    const before = (await readState(page, ['currentSearchList'])).currentSearchList;
    const held = [];
    let arrived;
    const first = new Promise((resolve) => {
      arrived = resolve;
    });
    await page.route('**/api/artist/**', (route) => {
      held.push(route);
      arrived();
    });
    await page.evaluate(() => {
      location.hash = '#artist/Aurora%20Vale';
    });
    await first;
    assert.equal(await text(page, '#viewTitle'), 'Aurora Vale');
    await page.click('#navSettings');
    for (const route of held) await route.continue();
    await page.waitForTimeout(300);
    assert.equal(await shown(page, '#settingsContent'), true);
    assert.equal(await page.$('.artist-hero'), null);
    assert.deepEqual((await readState(page, ['currentSearchList'])).currentSearchList, before);

    // The queue view over a loading page: closing it loads the page again.
    held.length = 0;
    await page.click('#navHome');
    await page.evaluate(() => {
      location.hash = '#artist/Nadia%20Karim';
    });
    await page.waitForFunction(
      () => document.getElementById('viewTitle').textContent === 'Nadia Karim',
    );
    await page.click('#queueBtn');
    for (const route of held.splice(0)) await route.continue();
    await page.unroute('**/api/artist/**');
    await page.click('#queueBtn');
    await artistDrawn(page, 'Nadia Karim');
    assert.deepEqual(errors, []);
  });

  test('Home and an emptied search box show the home view, not the results; the queue view gives the tab bar back', async () => {
    const { page, errors } = await openPlayer();
    await searchInPage(page, 'kestrel');
    await page.click('#queueBtn');
    assert.equal(await page.$('#searchTabs'), null);
    await page.click('#queueBtn');
    assert.equal(await text(page, '#sectionLabel'), 'Results for "kestrel"');
    assert.ok(
      await page.$('#searchTabs .search-tab.active[data-tab="tracks"]'),
      'the tab bar is back',
    );

    await page.click('#navHome');
    assert.equal(await text(page, '#viewTitle'), 'Explore');
    assert.equal(await page.$('#resultsGrid .list-item'), null);
    assert.equal(await text(page, '#sectionLabel'), '');

    await searchInPage(page, 'kestrel');
    await page.fill('#songSearch', '');
    await page.waitForFunction(
      () => document.getElementById('viewTitle').textContent === 'Explore',
    );
    assert.equal(await page.$('#resultsGrid .list-item'), null);
    assert.equal(await text(page, '#sectionLabel'), '');
    assert.deepEqual(await activeRail(page), ['navHome']);
    assert.deepEqual(errors, []);
  });
});

describe('names with address and markup characters', () => {
  const oddArtist = 'AC/DC #1 100% "Q" <b>x</b>';
  const oddAlbum = 'Side <i>A</i> / 50% & "more"';
  const library = {
    artists: [
      { key: 'odd', name: oddArtist },
      { key: 'plain', name: 'Plain Person' },
    ],
    releases: [
      {
        title: oddAlbum,
        artists: ['odd'],
        year: 2020,
        kind: 'album',
        tracks: ['One', 'Two', 'Three'].map((word) => ({
          title: `<img src=x onerror="window.__injected=1">${word}`,
          artists: ['odd'],
          durationMs: 61000,
        })),
      },
      {
        title: 'Lone',
        artists: ['odd', 'plain'],
        year: 2021,
        kind: 'single',
        tracks: [{ title: 'Lone', artists: ['odd', 'plain'], durationMs: 30000 }],
      },
    ],
  };
  let catalogue;
  let host;
  let browser;
  const pages = [];
  before(async () => {
    catalogue = await startCatalogueWithLibrary(library);
    host = await startHeadless({ catalogueUrl: catalogue.url });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await host?.process.stop();
    await catalogue?.process.stop();
  });
  afterEach(async () => {
    for (const page of pages.splice(0)) await page.close();
  });

  test('an odd artist name goes through the address and back as text, on the artist, album and discography pages', async () => {
    const page = await browser.newPage();
    pages.push(page);
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.goto(host.url, { waitUntil: 'load' });
    await wired(page);
    await searchInPage(page, 'Lone');
    await page.click('#resultsGrid .list-item .artist-link');
    // The search row links the whole artist text; that text names no one artist.
    await gridMessage(page, 'No tracks found for this artist.');

    await page.evaluate((name) => {
      location.hash = `#artist/${encodeURIComponent(name)}`;
    }, oddArtist);
    await artistDrawn(page, oddArtist);
    assert.equal(await text(page, '#viewTitle'), oddArtist);
    assert.equal(await page.$('.artist-hero-name b'), null, 'markup shows as text');
    assert.equal(await text(page, '.artist-hero-placeholder'), 'A');

    await page.click('.discography-btn');
    await page.waitForFunction(() => document.querySelectorAll('.discog-entry').length === 2);
    assert.equal(
      await page.evaluate(() => location.hash),
      `#discography/${encodeURIComponent(oddArtist)}`,
    );
    assert.equal(await text(page, '#viewTitle'), `${oddArtist} \u2022  Discography`);
    await back(page);
    await artistDrawn(page, oddArtist);

    await page.click('.artist-album-card .artist-album-title');
    await albumDrawn(page, oddAlbum);
    assert.deepEqual(
      await page.$$eval('.album-spotify-artist .artist-link', (links) =>
        links.map((link) => link.dataset.artist),
      ),
      [oddArtist],
    );
    await page.click('.album-track-row:nth-child(1) .album-track-artist .artist-link');
    await artistDrawn(page, oddArtist);
    assert.equal(await page.evaluate(() => window.__injected), undefined);
    assert.equal(await page.$('#resultsGrid img[src="x"]'), null);
    assert.deepEqual(errors, []);
  });
});
