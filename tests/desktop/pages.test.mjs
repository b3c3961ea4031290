// The artist, album, discography and track pages in the real window under Xvfb at 1024 x 768, opened
// the way a user opens them (xdotool pointer clicks) against the small demo catalogue: from a search
// to an artist, one of its albums, its discography, Back through all of them to the results, and a
// page from its address, both as a link followed in the window and at start. Screenshots of every page
// go to build/test-output/ for review.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { useCatalogue } from '../support/catalogue.mjs';
import { until, useWindowWithPage, useXvfb, xdotool } from '../support/desktop.mjs';
import { connectToWindowPage } from '../support/window-page.mjs';
import {
  clickOn,
  difference,
  grabWindow,
  searchFor,
  windowIdOf,
} from '../support/window-input.mjs';

const display = useXvfb();
const catalogue = useCatalogue();

const openWindowWithPage = useWindowWithPage(display);
let page;
let inspector;
after(() => page?.close()); // the page reached again after a reload

const click = (selector, options) => clickOn(page, display(), selector, options);

// The page's column below the header, where every page draws.
const column = [244, 80, 756, 560];
let lastScreen;
let background; // the page's plain background over the whole window: what a page not yet painted shows
// Waits until the page's column on screen shows a page and has changed from the last page's (WebKit may
// put a new page on screen seconds after drawing it, under load), and keeps the screen as
// build/test-output/NAME.png.
async function screenShows(name) {
  if (!background) {
    const rgb = await page.evaluate(`getComputedStyle(document.body).backgroundColor`);
    const [r, g, b] = (rgb.match(/\d+/g) ?? [0, 0, 0]).map(Number);
    background = Buffer.alloc(1024 * 768 * 3);
    for (let i = 0; i < background.length; i += 3) background.set([r, g, b], i);
  }
  lastScreen = await until(
    `${name} on screen`,
    async () => {
      const frame = grabWindow(display(), name);
      const drawn = difference(background, frame, column) > 4;
      return drawn && (!lastScreen || difference(lastScreen, frame, column) > 2) ? frame : null;
    },
    60000,
  );
}
const columnScroll = () =>
  page.evaluate(`Math.round(document.querySelector('.main-content').scrollTop)`);
const textOf = (selector) =>
  page.evaluate(`document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);
const catalogueJson = (path) =>
  page.evaluate(`fetch(${JSON.stringify(path)}).then((reply) => reply.json())`);

// Every page reports what it shows: its title, its kind (by the blocks it draws) and the grid's message.
const shownPage = () =>
  page.evaluate(`(() => {
  const grid = document.getElementById('resultsGrid');
  return {
    title: document.getElementById('viewTitle').textContent,
    label: document.getElementById('sectionLabel').textContent,
    hero: grid.querySelector('.artist-hero-name')?.textContent ?? null,
    popular: grid.querySelectorAll('.artist-track-item').length,
    albumType: grid.querySelector('.album-type-label')?.textContent ?? null,
    albumTitle: grid.querySelector('.album-spotify-title')?.textContent ?? null,
    albumRows: grid.querySelectorAll('.album-track-row').length,
    discographyEntries: grid.querySelectorAll('.discog-entry').length,
    discographyRows: grid.querySelectorAll('.discog-entry .list-item').length,
    message: grid.querySelector(':scope > .dim-message')?.textContent ?? null,
    loadingCards: grid.querySelectorAll('.song-card.loading').length,
    hash: location.hash,
  };
})()`);

const shows = (what, accept) =>
  until(what, async () => {
    const shown = await shownPage().catch(() => null); // a page being loaded answers nothing yet
    return shown && accept(shown) ? shown : null;
  });

// A selector the pointer can aim at for the card among `cards` whose heading reads `heading`.
async function cardHeaded(cards, heading) {
  const index = await page.evaluate(`[...document.querySelectorAll(${JSON.stringify(cards)})]
    .findIndex((card) => card.querySelector('h3')?.textContent === ${JSON.stringify(heading)})`);
  assert.ok(index >= 0, `a card "${heading}" is on the page`);
  return `${cards}:nth-child(${index + 1})`;
}

async function goBack() {
  await click('#headerBackBtn');
  await until('the back step to finish', () =>
    page.evaluate(`import('/scripts/state.js').then(({ state }) => !state._goingBack)`),
  );
}

test('from a search to an artist, an album, the discography and Back through all of them to the results', async () => {
  ({ page, inspector } = await openWindowWithPage({
    name: 'desktop-pages',
    env: { ORVEL_CATALOGUE_URL: catalogue().url },
  }));
  await until(
    'the page to be wired',
    () => page.evaluate(`document.getElementById('songSearch').placeholder !== ''`),
    60000,
  );
  await searchFor(page, display(), 'kestrel');
  await until('the result rows', () =>
    page.evaluate(`!!document.querySelector('#resultsGrid .list-item')`),
  );
  await screenShows('window-results');

  await click('#searchTabs .search-tab[data-tab="artists"]');
  await until('the artist cards', () =>
    page.evaluate(`document.querySelectorAll('#resultsGrid .song-card h3').length > 0`),
  );
  await click(await cardHeaded('#resultsGrid .song-card', 'Kestrel & Finch'));
  const reply = await catalogueJson('/api/artist/Kestrel%20%26%20Finch');
  const artist = await shows(
    'the artist page',
    (shown) => shown.hero === 'Kestrel & Finch' && shown.popular > 0,
  );
  assert.equal(artist.title, 'Kestrel & Finch');
  assert.equal(artist.hash, '#artist/Kestrel%20%26%20Finch');
  assert.equal(artist.popular, Math.min(12, reply.tracks.length));
  await screenShows('window-artist');

  // An album of the artist, from its card.
  const albumId = await page.evaluate(
    `document.querySelector('.artist-album-card[data-album-id]').dataset.albumId`,
  );
  const albumReply = await catalogueJson(`/api/album/${albumId}`);
  // The user scrolls down the artist page (the pointer then brings the card on screen).
  assert.equal(await columnScroll(), 0, 'the artist page opens at its top');
  await page.evaluate(
    `(() => { const c = document.querySelector('.main-content'); c.scrollTop = c.scrollHeight; })()`,
  );
  const albumCard = `.artist-album-card[data-album-id="${albumId}"] .artist-album-title`;
  await click(albumCard);
  const album = await shows(
    'the album page',
    (shown) => shown.albumTitle === albumReply.album && shown.albumRows > 0,
  );
  assert.equal(album.albumRows, albumReply.tracks.length);
  assert.equal(album.hash, `#album/${albumId}`);
  assert.equal(await columnScroll(), 0, 'the album page opens at its top, its hero in view');
  await screenShows('window-album');

  await goBack();
  await shows(
    'the artist page again',
    (shown) => shown.hero === 'Kestrel & Finch' && shown.popular > 0,
  );
  // Back where the user was: scrolled down, the card they clicked on screen.
  assert.ok((await columnScroll()) > 0, 'the artist page keeps its scroll');
  assert.ok(
    await page.evaluate(`(() => {
      const card = document.querySelector(${JSON.stringify(albumCard)}).getBoundingClientRect();
      const view = document.querySelector('.main-content').getBoundingClientRect();
      return card.top >= view.top && card.bottom <= view.bottom;
    })()`),
    'the clicked album card is on screen again',
  );
  await click('.artist-section-header .discography-btn');
  const discography = await shows('the discography', (shown) => shown.discographyRows > 0);
  assert.equal(discography.title, 'Kestrel & Finch \u2022  Discography');
  await screenShows('window-discography');

  await goBack();
  await shows('the artist page after the discography', (shown) => shown.hero === 'Kestrel & Finch');
  await goBack();
  const results = await shows('the results', (shown) => shown.label === 'Results for "kestrel"');
  assert.equal(results.title, 'Search');
  assert.ok(
    await page.evaluate(`document.querySelectorAll('#resultsGrid .song-card').length > 0`),
    'the artists tab is drawn again',
  );
  await screenShows('window-back-to-results');

  // The mouse's side buttons (X buttons 9 and 8) step forward and back as the header's arrows do.
  const sideButton = (button) =>
    xdotool(
      display(),
      'mousemove',
      '--window',
      windowIdOf(display()),
      '600',
      '400',
      'click',
      button,
    );
  sideButton('9');
  await shows('the artist page by the forward button', (shown) => shown.hero === 'Kestrel & Finch');
  sideButton('8');
  await shows('the results by the back button', (shown) => shown.label === 'Results for "kestrel"');
});

test('a page opens from its address: a track link in the window, an album at start, an unknown artist', async () => {
  assert.ok(page, 'the window of the first test is open');
  const aurora = await catalogueJson('/api/artist/Aurora%20Vale');
  const albumId = String(aurora.albums[0].id);
  const album = await catalogueJson(`/api/album/${albumId}`);
  const track = album.tracks[1];

  // A shared track link followed in the window.
  await page.evaluate(`(location.hash = ${JSON.stringify(`#track/${track.id}`)}, true)`);
  const trackPage = await shows('the track page', (shown) => shown.albumType === 'SINGLE');
  assert.equal(trackPage.title, track.name);
  await screenShows('window-track');

  // The window's page started at an album's address.
  await page.evaluate(
    `(history.replaceState(null, '', ${JSON.stringify(`#album/${albumId}`)}), setTimeout(() => location.reload(), 100), true)`,
  );
  page.close();
  await new Promise((resolve) => setTimeout(resolve, 1500));
  page = await connectToWindowPage(inspector);
  const albumPage = await shows(
    'the album page at start',
    (shown) => shown.albumTitle === album.album && shown.albumRows > 0,
  );
  assert.equal(albumPage.loadingCards, 0);
  await screenShows('window-album-at-start');

  await page.evaluate(`(location.hash = '#artist/No%20Such%20Artist', true)`);
  const unknown = await shows('the not-found message', (shown) => shown.message !== null);
  assert.equal(unknown.message, 'No tracks found for this artist.');
  assert.equal(unknown.title, 'No Such Artist');
  assert.equal(await textOf('#_errlog'), null, 'no script error');
});
