// Search in Chromium through orvel-headless against orvel-catalogue holding a
// small library of our own: the header field, the request numbering, the tabs,
// playing a row, failures, and catalogue text that looks like markup.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { launchBrowser } from '../support/browser.mjs';
import { startCatalogue, startCatalogueWithLibrary } from '../support/catalogue.mjs';
import { startHeadless } from '../support/processes.mjs';

const markupTitle = '<img src=x onerror="window.__injected=1">Tagged song';
const markupArtist = '<b>Tagged</b> & Co';
const oddTitle = 'Rock & Roll #9?';

const library = {
  artists: [
    { key: 'nova', name: 'Nova Lane' },
    { key: 'kite', name: 'Kite Harbor' },
    { key: 'tag', name: markupArtist },
  ],
  releases: [
    {
      title: 'Blue Hours',
      artists: ['nova'],
      year: 2021,
      kind: 'album',
      tracks: ['One', 'Two', 'Three', 'Four', 'Five'].map((word, i) => ({
        title: `Blue ${word}`,
        artists: word === 'Four' ? ['nova', 'kite'] : ['nova'],
        durationMs: 61000 + i * 1000,
        popularity: 90 - i * 10,
      })),
    },
    {
      title: 'Markup',
      artists: ['tag'],
      kind: 'single',
      tracks: [{ title: markupTitle, artists: ['tag'], durationMs: 30000 }],
    },
    {
      title: oddTitle,
      artists: ['kite'],
      kind: 'single',
      year: 1999,
      tracks: [{ title: oddTitle, artists: ['kite'], durationMs: 30000 }],
    },
  ],
};

// Notes each search reply once the page has dealt with it (shown or dropped): the
// search's own continuation runs right after the body is read, before this timer.
function noteHandledSearchReplies() {
  const original = window.fetch;
  window.__handledSearches = [];
  window.fetch = async (...args) => {
    const response = await original(...args);
    const address = String(args[0]);
    if (address.startsWith('/api/search')) {
      const read = response.json.bind(response);
      response.json = async () => {
        try {
          return await read();
        } finally {
          setTimeout(
            () =>
              window.__handledSearches.push(new URL(address, location.href).searchParams.get('q')),
            0,
          );
        }
      };
    }
    return response;
  };
}

let browser;
const pages = [];

before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});
afterEach(async () => {
  for (const page of pages.splice(0)) await page.close();
});

async function openSearchPage(host, { width = 1024, height = 768 } = {}) {
  const page = await browser.newPage();
  pages.push(page);
  await page.setViewportSize({ width, height });
  const errors = [];
  const searches = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.pathname === '/api/search') searches.push(url.searchParams.get('q'));
  });
  await page.addInitScript(noteHandledSearchReplies);
  await page.goto(host.url, { waitUntil: 'load' });
  await page.waitForFunction(
    () =>
      document.getElementById('songSearch').placeholder !== 'Search for tracks, artists, albums...',
  );
  return { page, errors, searches };
}

// Puts each text into the header field with its input event, all within one task,
// as fast typing does.
function typeInHeader(page, ...texts) {
  return page.evaluate(async (values) => {
    const field = document.getElementById('songSearch');
    for (const value of values) {
      field.value = value;
      field.dispatchEvent(new Event('input', { bubbles: true }));
    }
    const { state } = await import('/scripts/state.js');
    return { scheduled: state.searchDebounceTimer !== 0, pending: state.pendingSearchQuery };
  }, texts);
}

function searchState(page) {
  return page.evaluate(async () => {
    const { state } = await import('/scripts/state.js');
    return {
      lastSearchQuery: state.lastSearchQuery,
      loadedSearchQuery: state.loadedSearchQuery,
      pendingSearchQuery: state.pendingSearchQuery,
      lastSearchResults: state.lastSearchResults,
      searchPlaybackIndex: state.searchPlaybackIndex,
      recentQueries: state.recentSearches.map((record) => record.query),
    };
  });
}

function waitForResults(page, query) {
  return page.waitForFunction(
    (q) =>
      document.getElementById('sectionLabel').textContent === `Results for "${q}"` &&
      document.getElementById('searchTabs') &&
      window.__handledSearches.includes(q),
    query,
  );
}

function waitUntilHandled(page, query) {
  return page.waitForFunction((q) => window.__handledSearches.includes(q), query);
}

const rowTitles = (page) =>
  page.$$eval('#resultsGrid .list-item .list-title', (titles) => titles.map((t) => t.textContent));
const gridText = (page) => page.$eval('#resultsGrid', (grid) => grid.textContent);
const viewTitle = (page) => page.$eval('#viewTitle', (title) => title.textContent);

// Holds the search requests for `query` until the test lets them go on.
async function holdSearches(page, query) {
  const held = [];
  let arrived;
  const first = new Promise((resolve) => {
    arrived = resolve;
  });
  await page.route(
    (url) => url.pathname === '/api/search' && url.searchParams.get('q') === query,
    (route) => {
      held.push(route);
      arrived();
    },
  );
  return { held, first };
}

describe('search with the catalogue running', () => {
  let catalogue;
  let host;
  before(async () => {
    catalogue = await startCatalogueWithLibrary(library);
    host = await startHeadless({ catalogueUrl: catalogue.url });
  });
  after(async () => {
    await host?.process.stop();
    await catalogue?.process.stop();
  });

  test('typing sends one request after the pause and shows tracks, artists and albums in their tabs', async () => {
    const { page, errors, searches } = await openSearchPage(host);
    const typed = await typeInHeader(page, 'n', 'no', 'nov', ' nova ');
    assert.deepEqual(typed, { scheduled: true, pending: '' }, 'nothing is sent while typing');
    await waitForResults(page, 'nova');
    assert.deepEqual(searches, ['nova']);
    assert.equal(await viewTitle(page), 'Search');
    assert.equal(await page.$eval('#navSearch', (b) => b.classList.contains('active')), true);

    assert.deepEqual((await rowTitles(page)).sort(), [
      'Blue Five',
      'Blue Four',
      'Blue One',
      'Blue Three',
      'Blue Two',
    ]);
    // The rows fade in, and a finished fade leaves nothing behind: an animation held for its end state
    // would stay on every row for as long as the list is shown.
    await page.waitForFunction(
      () => {
        const wraps = [...document.querySelectorAll('#resultsGrid > .fade-in')];
        return (
          wraps.length > 0 &&
          wraps.every(
            (wrap) => wrap.getAnimations().length === 0 && getComputedStyle(wrap).opacity === '1',
          )
        );
      },
      null,
      { timeout: 3000 },
    );
    const links = await page.$$eval('#resultsGrid .list-item', (rows) =>
      rows
        .filter((row) => row.querySelector('.list-title').textContent === 'Blue Four')
        .flatMap((row) =>
          [...row.querySelectorAll('.artist-link')].map((link) => link.dataset.artist),
        ),
    );
    assert.deepEqual(links, ['Nova Lane, Kite Harbor'], 'one link for the whole artist text');

    const indicatorUnder = (key) =>
      page.evaluate((tab) => {
        const button = document.querySelector(`#searchTabs .search-tab[data-tab="${tab}"]`);
        const indicator = document.querySelector('#searchTabs .tab-indicator');
        return (
          button.classList.contains('active') &&
          indicator.style.width === `${button.offsetWidth}px` &&
          indicator.style.transform === `translateX(${button.offsetLeft}px)`
        );
      }, key);
    await page.waitForFunction(
      () => document.querySelector('#searchTabs .tab-indicator').style.width !== '',
    );
    assert.equal(await indicatorUnder('tracks'), true);

    await page.click('#searchTabs .search-tab[data-tab="artists"]');
    assert.deepEqual(
      await page.$$eval('#resultsGrid .song-card h3', (h) => h.map((e) => e.textContent)),
      ['Nova Lane'],
    );
    await page.waitForFunction(() => {
      const button = document.querySelector('#searchTabs .search-tab[data-tab="artists"]');
      return (
        document.querySelector('#searchTabs .tab-indicator').style.transform ===
        `translateX(${button.offsetLeft}px)`
      );
    });
    assert.equal(await indicatorUnder('artists'), true);
    await page.click('#resultsGrid .song-card');
    assert.equal(await page.evaluate(() => location.hash), '#artist/Nova%20Lane');
    await page.waitForFunction(
      () => document.querySelector('.artist-hero-name')?.textContent === 'Nova Lane',
    );
    await page.click('#headerBackBtn'); // the results come back on the tab they were left on
    await page.waitForSelector('#searchTabs .search-tab.active[data-tab="artists"]');

    await page.click('#searchTabs .search-tab[data-tab="albums"]');
    const albums = await page.$$eval('#resultsGrid .song-card', (cards) =>
      cards.map((c) => [c.querySelector('h3').textContent, c.querySelector('p').textContent]),
    );
    assert.deepEqual(albums, [['Blue Hours', 'Nova Lane \u00b7 2021']]);
    await page.click('#resultsGrid .song-card');
    assert.match(await page.evaluate(() => location.hash), /^#album\/\d+$/);
    assert.deepEqual(searches, ['nova'], 'switching tabs asks nothing');
    assert.deepEqual(errors, []);
  });

  test('Enter on the query on screen sends nothing; Enter on a new one searches at once', async () => {
    const { page, errors, searches } = await openSearchPage(host);
    await typeInHeader(page, 'blue');
    await waitForResults(page, 'blue');
    const firstRow = await page.$('#resultsGrid .list-item');
    await page.press('#songSearch', 'Enter');
    assert.equal((await searchState(page)).pendingSearchQuery, '');
    assert.equal(
      await firstRow.evaluate((row) => row.isConnected),
      true,
      'the rows are not drawn again',
    );

    await page.$eval('#songSearch', (field) => {
      field.value = 'nova';
    });
    await page.press('#songSearch', 'Enter');
    await waitForResults(page, 'nova');
    assert.deepEqual(
      searches,
      ['blue', 'nova'],
      'no input event: only Enter sent the second request',
    );
    assert.deepEqual(errors, []);
  });

  test('a reply overtaken by a newer search is dropped', async () => {
    const { page, errors } = await openSearchPage(host);
    const blue = await holdSearches(page, 'blue one');
    await typeInHeader(page, 'blue one');
    await blue.first;
    await typeInHeader(page, 'nova');
    await waitForResults(page, 'nova');
    await blue.held[0].continue();
    await waitUntilHandled(page, 'blue one');
    assert.equal(await page.$eval('#sectionLabel', (l) => l.textContent), 'Results for "nova"');
    assert.equal((await rowTitles(page)).length, 5);
    const state = await searchState(page);
    assert.equal(state.lastSearchQuery, 'nova');
    assert.equal(state.recentQueries[0], 'nova');
    assert.ok(!state.recentQueries.includes('blue one'));
    assert.deepEqual(errors, []);
  });

  test('clearing the field while a request is in flight keeps the home view and drops the late reply', async () => {
    const { page, errors } = await openSearchPage(host);
    const blue = await holdSearches(page, 'blue');
    await typeInHeader(page, 'blue');
    await blue.first;
    await typeInHeader(page, '   ');
    assert.equal(await viewTitle(page), 'Explore');
    await blue.held[0].continue();
    await waitUntilHandled(page, 'blue');
    assert.equal(await viewTitle(page), 'Explore');
    assert.equal(await page.$eval('#navHome', (b) => b.classList.contains('active')), true);
    assert.equal(await page.$('#searchTabs'), null);
    assert.deepEqual(await rowTitles(page), []);
    const state = await searchState(page);
    assert.equal(state.lastSearchResults, null);
    assert.equal(state.loadedSearchQuery, '');
    assert.deepEqual(errors, []);
  });

  test('a search that finds nothing, an empty reply and JSON null say so for the query, as text', async () => {
    const { page, errors } = await openSearchPage(host);
    await page.route(
      (url) => url.pathname === '/api/search' && url.searchParams.get('q') === 'null reply',
      (route) => route.fulfill({ status: 200, contentType: 'application/json', body: 'null' }),
    );
    for (const query of ['zzzzqq', 'null reply', '<em>zzqx</em>']) {
      await typeInHeader(page, query);
      await waitForResults(page, query);
      await page.click('#searchTabs .search-tab[data-tab="tracks"]');
      assert.equal(await gridText(page), `No songs found for "${query}".`, query);
      await page.click('#searchTabs .search-tab[data-tab="artists"]');
      assert.equal(await gridText(page), `No artists found for "${query}".`, query);
      await page.click('#searchTabs .search-tab[data-tab="albums"]');
      assert.equal(await gridText(page), `No albums found for "${query}".`, query);
      assert.equal(await page.$$eval('#resultsGrid em', (found) => found.length), 0, query);
    }
    assert.deepEqual(errors, []);
  });

  test('an ampersand, a number sign and a question mark reach the catalogue percent-encoded', async () => {
    const { page, errors, searches } = await openSearchPage(host);
    await typeInHeader(page, oddTitle);
    await waitForResults(page, oddTitle);
    await catalogue.process.waitFor(/"GET \/api\/search\?q=Rock%20%26%20Roll%20%239%3F" 200/);
    assert.deepEqual(searches, [oddTitle]);
    await page.click('#searchTabs .search-tab[data-tab="tracks"]');
    assert.deepEqual(await rowTitles(page), [oddTitle]);
    assert.deepEqual(errors, []);
  });

  test('catalogue text holding markup shows as text', async () => {
    const { page, errors } = await openSearchPage(host);
    await typeInHeader(page, 'tagged');
    await waitForResults(page, 'tagged');
    await page.click('#searchTabs .search-tab[data-tab="tracks"]');
    assert.deepEqual(await rowTitles(page), [markupTitle]);
    assert.equal(
      await page.$$eval(
        '#resultsGrid img:not(.list-thumb), #resultsGrid b',
        (found) => found.length,
      ),
      0,
    );
    assert.equal(
      await page.$eval('#resultsGrid .artist-link', (link) => link.textContent),
      markupArtist,
    );
    await page.click('#searchTabs .search-tab[data-tab="artists"]');
    assert.equal(
      await page.$eval('#resultsGrid .song-card h3', (h) => h.textContent),
      markupArtist,
    );
    await page.click('#searchTabs .search-tab[data-tab="albums"]');
    assert.equal(await page.$eval('#resultsGrid .song-card p', (p) => p.textContent), markupArtist);
    assert.equal(await page.evaluate(() => window.__injected), undefined);
    assert.deepEqual(errors, []);
  });

  // How the user asks for the box: a click at one width, its shortcut at the other.
  for (const size of [
    { width: 1024, height: 768, ask: (page) => page.keyboard.press('Control+f') },
    { width: 480, height: 800, ask: (page) => page.click('#songSearch') },
  ]) {
    test(`${size.width} px: the header box is empty on other views and gets its query back with the results; clicked or asked for empty it shows the recent searches`, async () => {
      const { page, errors } = await openSearchPage(host, {
        width: size.width,
        height: size.height,
      });
      const boxText = () => page.$eval('#songSearch', (field) => field.value);
      for (const query of ['nova', 'blue']) {
        await typeInHeader(page, query);
        await waitForResults(page, query);
      }
      await page.click('#navHome');
      await page.waitForFunction(
        () => document.getElementById('viewTitle').textContent === 'Explore',
      );
      assert.equal(await boxText(), '', 'the home view');
      await page.click('#headerBackBtn');
      await waitForResults(page, 'blue');
      assert.equal(await boxText(), 'blue', 'back on the results, the box holds their query');
      await page.$eval('#resultsGrid .list-item .artist-link', (link) => link.click());
      await page.waitForSelector('.artist-hero-name');
      assert.equal(await boxText(), '', 'an artist page');

      await page.focus('#songSearch');
      assert.equal(
        (await page.$('.artist-hero-name')) !== null,
        true,
        'focus alone (Tab) changes no view',
      );
      await size.ask(page);
      await page.waitForFunction(
        () => document.getElementById('viewTitle').textContent === 'Search',
      );
      const { recentQueries } = await searchState(page);
      assert.deepEqual(recentQueries.slice(0, 2), ['blue', 'nova']);
      assert.equal(
        await page.$$eval('#resultsGrid .recent-search-item', (rows) => rows.length),
        recentQueries.length,
        'the recent searches are offered',
      );
      assert.equal(await boxText(), '', 'the box stays empty for a new search');
      assert.equal(await viewTitle(page), 'Search');
      await page.click('#resultsGrid .recent-search-item >> nth=1');
      await waitForResults(page, 'nova');
      assert.deepEqual(errors, []);
    });
  }

  test('narrow window: the Search button opens the search view, which keeps the last results', async () => {
    const { page, errors, searches } = await openSearchPage(host, { width: 480, height: 800 });
    await page.click('#navSearch');
    const box = '#searchHeading .phone-search';
    await page.waitForSelector(box, { state: 'visible' });
    assert.equal(
      await page.$eval(
        box,
        (input) => input === document.activeElement || document.activeElement.id === 'songSearch',
      ),
      true,
    );
    assert.equal(await viewTitle(page), 'Search');

    await page.$eval(box, (input) => {
      input.value = 'nova';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await waitForResults(page, 'nova');
    assert.equal(await page.$eval('#searchHeading', (h) => getComputedStyle(h).display), 'none');
    await page.click('#navHome');
    await page.click('#navSearch');
    await page.waitForFunction(
      () =>
        document.querySelector('.main-content').firstElementChild.id === 'searchHeading' &&
        document.getElementById('searchHeading').style.display === 'block',
    );
    assert.equal(await page.$eval('#songSearch', (field) => field.value), 'nova');
    assert.ok((await rowTitles(page)).includes('Blue One'));
    assert.deepEqual(searches, ['nova'], 'shown again from the held reply');
    assert.deepEqual(errors, []);
  });
});

describe('search with the catalogue down', () => {
  let host;
  before(async () => {
    host = await startHeadless({ catalogueUrl: 'http://127.0.0.1:9' });
  });
  after(async () => {
    await host?.process.stop();
  });

  test('the results grid says the search failed, and nothing is kept as results', async () => {
    const { page, errors } = await openSearchPage(host);
    await typeInHeader(page, 'blue');
    await waitUntilHandled(page, 'blue');
    assert.equal(await gridText(page), 'Could not load search results.');
    const state = await searchState(page);
    assert.equal(state.lastSearchQuery, 'blue');
    assert.equal(state.lastSearchResults, null);
    assert.equal(state.loadedSearchQuery, '');
    assert.deepEqual(errors, []);
  });
});

describe('playing from the results, with the demo library', () => {
  let catalogue;
  let host;
  before(async () => {
    catalogue = await startCatalogue();
    host = await startHeadless({ catalogueUrl: catalogue.url });
  });
  after(async () => {
    await host?.process.stop();
    await catalogue?.process.stop();
  });

  test('clicking the third row plays it, and next plays the fourth', async () => {
    const { page, errors } = await openSearchPage(host);
    await typeInHeader(page, 'kestrel');
    await waitForResults(page, 'kestrel');
    const rows = await page.$$eval('#resultsGrid .list-item', (items) =>
      items.map((row) => ({
        id: row.dataset.videoId,
        title: row.querySelector('.list-title').textContent,
      })),
    );
    assert.ok(rows.length >= 4, 'the demo library answers four tracks or more');
    const playingTrack = (title) =>
      page.waitForFunction((expected) => {
        const audio = document.getElementById('audio');
        return (
          document.getElementById('currentTitle').textContent === expected &&
          !audio.paused &&
          audio.currentTime > 0
        );
      }, title);
    const streamOf = (id) =>
      page.waitForRequest(
        (request) =>
          new URL(request.url()).pathname === '/stream' &&
          new URL(request.url()).searchParams.get('id') === id,
      );

    const thirdStream = streamOf(rows[2].id);
    await page.click('#resultsGrid .list-item-wrap:nth-child(3) .list-num');
    await thirdStream;
    await playingTrack(rows[2].title);
    assert.equal(
      await page.$eval('#resultsGrid .list-item-wrap:nth-child(3) .list-item', (row) =>
        row.classList.contains('active'),
      ),
      true,
    );
    assert.equal((await searchState(page)).searchPlaybackIndex, 2);

    const fourthStream = streamOf(rows[3].id);
    await page.click('#nextBtn');
    await fourthStream;
    await playingTrack(rows[3].title);
    assert.equal((await searchState(page)).searchPlaybackIndex, 3);
    assert.equal(
      await page.$eval('#resultsGrid .list-item-wrap:nth-child(4) .list-item', (row) =>
        row.classList.contains('active'),
      ),
      true,
    );
    assert.deepEqual(errors, []);
  });
});
