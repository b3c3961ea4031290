// The Browse view and the release details in Chromium, through orvel-headless in front of
// orvel-catalogue: a music folder made with ffmpeg (a two-disc album in CD1/ and CD2/ with one cover
// above, a compilation without album artist, an EP by its release type, a single, an artist filed by
// its sort name) browsed by artist with the A to Z index, by album in every order and filter, by
// genre and by date added; Back and Forward through lists, sorts and filters; disc headings and
// release type names on the album page; the Various Artists page and "Appears on". A synthetic
// library of thousands of releases checks that only the rows near the screen are in the page while
// every page of the list arrives by scrolling.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { auditPage, describeViolations } from '../support/axe.mjs';
import { launchBrowser } from '../support/browser.mjs';
import { serveCatalogue } from '../support/catalogue.mjs';
import { binDir, startHeadless, tempDir } from '../support/processes.mjs';

const catalogueProgram = path.join(binDir, 'orvel-catalogue');

// Each file: [path in the music folder, tags].
const twoDiscs = ['album=Twin Discs', 'album_artist=Duo Band', 'artist=Duo Band', 'date=2001'];
const fixture = [
  [
    'Twin Discs/CD1/01.flac',
    [...twoDiscs, 'title=First Light', 'track=1', 'disc=1/2', 'genre=Rock'],
  ],
  [
    'Twin Discs/CD1/02.flac',
    [...twoDiscs, 'title=Second Wind', 'track=2', 'disc=1/2', 'genre=Rock'],
  ],
  [
    'Twin Discs/CD2/01.flac',
    [...twoDiscs, 'title=Third Eye', 'track=1', 'disc=2/2', 'DISCSUBTITLE=Live'],
  ],
  [
    'Twin Discs/CD2/02.flac',
    [...twoDiscs, 'title=Fourth Wall', 'track=2', 'disc=2/2', 'DISCSUBTITLE=Live'],
  ],
  ...['Alpha Singer', 'Beta Crew', 'The Zed Players'].map((artist, i) => [
    `Mixed Bag/0${i + 1}.flac`,
    [
      `title=Mix ${i + 1}`,
      `artist=${artist}`,
      'album=Mixed Bag',
      'COMPILATION=1',
      `track=${i + 1}`,
      'date=1995',
      'genre=Jazz',
    ],
  ]),
  ...[1, 2, 3].map((i) => [
    `Short Stack/0${i}.flac`,
    [
      `title=Stack ${i}`,
      'artist=Beta Crew',
      'album=Short Stack',
      'RELEASETYPE=ep',
      `track=${i}`,
      'date=2010',
      'genre=Pop',
    ],
  ]),
  [
    'Lonely One/01.flac',
    ['title=Lonely One', 'artist=Alpha Singer', 'album=Lonely One', 'date=2020', 'genre=Pop'],
  ],
  [
    'Odd Space/01.flac',
    [
      'title=Odd Space',
      'artist=David Bowman',
      'ARTISTSORT=Bowman, David',
      'album=Odd Space',
      'date=1969',
    ],
  ],
];

function ffmpeg(args) {
  execFileSync('ffmpeg', ['-nostdin', '-y', '-loglevel', 'error', ...args]);
}

function makeMusicFolder(music) {
  fixture.forEach(([file, tags], i) => {
    fs.mkdirSync(path.dirname(path.join(music, file)), { recursive: true });
    ffmpeg([
      '-f',
      'lavfi',
      '-i',
      `sine=f=${300 + 20 * i}:d=1.5`,
      ...tags.flatMap((tag) => ['-metadata', tag]),
      path.join(music, file),
    ]);
  });
  ffmpeg([
    '-f',
    'lavfi',
    '-i',
    'color=c=teal:s=320x320:d=1',
    '-frames:v',
    '1',
    path.join(music, 'Twin Discs', 'cover.jpg'),
  ]);
}

let workDir, catalogue, host, big, bigHost, browser;

before(async () => {
  workDir = tempDir('browse-e2e');
  const music = path.join(workDir, 'music');
  makeMusicFolder(music);
  const data = path.join(workDir, 'data');
  const summary = execFileSync(catalogueProgram, ['import', '--data', data, '-j', '2', music], {
    encoding: 'utf8',
  });
  assert.match(
    summary,
    new RegExp(`Imported: ${fixture.length} added, 0 updated, 0 removed, 0 failed`),
  );
  const bigData = path.join(workDir, 'big');
  execFileSync(catalogueProgram, [
    'synthesize',
    '--data',
    bigData,
    '--tracks',
    '12000',
    '--albums',
    '3000',
    '--seed',
    '7',
  ]);
  [catalogue, big] = await Promise.all([serveCatalogue(data), serveCatalogue(bigData)]);
  [host, bigHost] = await Promise.all([
    startHeadless({ catalogueUrl: catalogue.url }),
    startHeadless({ catalogueUrl: big.url }),
  ]);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await Promise.all([host?.process.stop(), bigHost?.process.stop()]);
  await Promise.all([catalogue?.process.stop(), big?.process.stop()]);
  if (workDir) fs.rmSync(workDir, { recursive: true, force: true });
});

async function openBrowser(url) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(
    () => document.getElementById('songSearch').placeholder === 'Search songs, artists...',
  );
  return { page, errors };
}

const rowTitles = (page) =>
  page.$$eval('.browse-row', (rows) =>
    rows
      .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
      .map((row) => row.querySelector('.browse-row-title').textContent),
  );

// Waits until the list shows `titles` (in order).
async function showsRows(page, titles) {
  await page
    .waitForFunction(
      (expected) =>
        JSON.stringify(
          [...document.querySelectorAll('.browse-row')]
            .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
            .map((row) => row.querySelector('.browse-row-title').textContent),
        ) === JSON.stringify(expected),
      titles,
      { timeout: 10000 },
    )
    .catch(async () => assert.deepEqual(await rowTitles(page), titles));
}

const pressed = (page, selector) =>
  page.$$eval(`${selector}[aria-pressed="true"]`, (buttons) => buttons.map((b) => b.textContent));

// Changes one control and waits for the list it asks for to replace the view.
async function chooseFilter(page, name, value) {
  const control = page.locator(`.browse-controls [name="${name}"]`);
  const before = await control.elementHandle();
  if ((await control.evaluate((element) => element.tagName)) === 'SELECT') {
    await page.waitForFunction(
      ([n, v]) =>
        [...document.querySelector(`.browse-controls [name="${n}"]`).options].some(
          (o) => o.value === v,
        ),
      [name, value],
    );
    await control.selectOption(value);
  } else {
    await control.fill(value);
    await control.dispatchEvent('change');
  }
  await page.waitForFunction((element) => !element.isConnected, before);
  await page.waitForSelector('.browse-view, .dim-message');
}

describe('browsing an imported library', () => {
  test('artists A to Z: sort names, the index jump, Back and Forward', async () => {
    const { page, errors } = await openBrowser(host.url);
    await page.click('#navBrowse');
    const all = [
      'Alpha Singer',
      'Beta Crew',
      'David Bowman',
      'Duo Band',
      'Various Artists',
      'The Zed Players',
    ];
    await showsRows(page, all);
    assert.equal(await page.textContent('#viewTitle'), 'Browse');
    assert.deepEqual(await pressed(page, '.browse-tab'), ['Artists']);
    assert.deepEqual(
      await page.$$eval('.browse-letter', (buttons) => buttons.map((b) => b.textContent)),
      ['All', 'A', 'B', 'D', 'V', 'Z'],
    );
    const violations = await auditPage(page);
    assert.equal(violations.length, 0, describeViolations(violations));
    await page.click('.browse-letter:text-is("V")');
    await showsRows(page, ['Various Artists', 'The Zed Players']);
    assert.deepEqual(await pressed(page, '.browse-letter'), ['V']);
    await page.click('#headerBackBtn');
    await showsRows(page, all);
    // the mouse's forward side button
    await page.evaluate(() => window.dispatchEvent(new MouseEvent('mouseup', { button: 4 })));
    await showsRows(page, ['Various Artists', 'The Zed Players']);
    assert.deepEqual(await pressed(page, '.browse-letter'), ['V']);
    // A row opens the artist's page.
    await page.click('.browse-row:has-text("The Zed Players")');
    await page.waitForFunction(
      () => document.getElementById('viewTitle').textContent === 'The Zed Players',
    );
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('albums in every order and filter, and a refused filter says why', async () => {
    const { page, errors } = await openBrowser(host.url);
    await page.click('#navBrowse');
    await page.click('.browse-tab:text-is("Albums")');
    await showsRows(page, ['Lonely One', 'Mixed Bag', 'Odd Space', 'Short Stack', 'Twin Discs']);
    const violations = await auditPage(page);
    assert.equal(violations.length, 0, describeViolations(violations));
    assert.match(
      await page.textContent('.browse-row:has-text("Mixed Bag") .browse-row-detail'),
      /Various Artists · 1995 · Compilation/,
    );
    const orders = [
      ['artist', ['Lonely One', 'Short Stack', 'Odd Space', 'Twin Discs', 'Mixed Bag']],
      ['year', ['Lonely One', 'Short Stack', 'Twin Discs', 'Mixed Bag', 'Odd Space']],
    ];
    for (const [sort, titles] of orders) {
      await chooseFilter(page, 'sort', sort);
      await showsRows(page, titles);
    }
    // Dates added and plays: the page shows the catalogue's own order.
    for (const sort of ['added', 'played']) {
      await chooseFilter(page, 'sort', sort);
      const expected = await page.evaluate(
        async (s) =>
          (await (await fetch(`/api/browse/albums?sort=${s}`)).json()).items.map((a) => a.title),
        sort,
      );
      await showsRows(page, expected);
    }
    await chooseFilter(page, 'sort', 'name');
    const filters = [
      [[['type', 'ep']], ['Short Stack']],
      [[['type', 'compilation']], ['Mixed Bag']],
      [
        [
          ['type', ''],
          ['genre', 'Pop'],
        ],
        ['Lonely One', 'Short Stack'],
      ],
      [
        [
          ['genre', ''],
          ['yearFrom', '2000'],
          ['yearTo', '2015'],
        ],
        ['Short Stack', 'Twin Discs'],
      ],
    ];
    for (const [changes, titles] of filters) {
      for (const [name, value] of changes) await chooseFilter(page, name, value);
      await showsRows(page, titles);
    }
    // Back steps through the filters as they were chosen.
    await page.click('#headerBackBtn');
    await showsRows(page, ['Lonely One', 'Short Stack', 'Twin Discs']);
    assert.equal(await page.inputValue('.browse-controls [name="yearFrom"]'), '2000');
    assert.equal(await page.inputValue('.browse-controls [name="yearTo"]'), '');

    await chooseFilter(page, 'yearTo', '1990');
    await page.waitForSelector('.dim-message:has-text("Could not load albums")');
    assert.match(await page.textContent('.dim-message'), /yearTo|range|before/i);
    await page.click('#headerBackBtn');
    await page.waitForSelector('.browse-row');

    await chooseFilter(page, 'type', 'single');
    await chooseFilter(page, 'yearFrom', '2021');
    await page.waitForSelector('.dim-message:has-text("No albums match these filters.")');
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('genres with counts open their albums; recently added; a list survives an album and Back', async () => {
    const { page, errors } = await openBrowser(host.url);
    await page.click('#navBrowse');
    await page.click('.browse-tab:text-is("Genres")');
    await showsRows(page, ['Jazz', 'Pop', 'Rock']);
    assert.deepEqual(
      await page.$$eval('.browse-row-detail', (details) => details.map((d) => d.textContent)),
      ['1 album · 3 tracks', '2 albums · 4 tracks', '1 album · 2 tracks'],
    );
    await page.click('.browse-row:has-text("Pop")');
    await showsRows(page, ['Lonely One', 'Short Stack']);
    assert.deepEqual(await pressed(page, '.browse-tab'), ['Albums']);
    assert.equal(await page.inputValue('.browse-controls [name="genre"]'), 'Pop');

    await page.click('.browse-tab:text-is("Recently added")');
    const recent = await page.evaluate(async () =>
      (await (await fetch('/api/browse/recent')).json()).items.map((a) => a.title),
    );
    await showsRows(page, recent);
    await chooseFilter(page, 'genre', 'Rock');
    await showsRows(page, ['Twin Discs']);
    await page.click('.browse-row:has-text("Twin Discs")');
    await page.waitForSelector('.album-disc-heading');
    await page.click('#headerBackBtn');
    await showsRows(page, ['Twin Discs']);
    assert.deepEqual(await pressed(page, '.browse-tab'), ['Recently added']);
    assert.equal(await page.inputValue('.browse-controls [name="genre"]'), 'Rock');
    assert.deepEqual(await page.$$eval('.rail-btn.active', (b) => b.map((x) => x.id)), [
      'navBrowse',
    ]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('album pages: disc headings with the subtitle, and the release type by name', async () => {
    const { page, errors } = await openBrowser(host.url);
    await page.click('#navBrowse');
    await page.click('.browse-tab:text-is("Albums")');
    await page.waitForSelector('.browse-row');
    const cases = [
      ['Twin Discs', 'Album'],
      ['Short Stack', 'EP'],
      ['Lonely One', 'Single'],
      ['Mixed Bag', 'Compilation'],
    ];
    for (const [title, type] of cases) {
      await page.click(`.browse-row:has-text("${title}")`);
      await page.waitForFunction(
        (t) => document.querySelector('.album-spotify-title')?.textContent === t,
        title,
      );
      assert.equal(await page.textContent('.album-type-label'), type, title);
      await page.click('#headerBackBtn');
      await page.waitForSelector('.browse-row');
    }
    await page.click('.browse-row:has-text("Twin Discs")');
    await page.waitForSelector('.album-disc-heading');
    const list = await page.$$eval('.album-track-list > *', (children) =>
      children.map((child) =>
        child.classList.contains('album-disc-heading')
          ? child.textContent
          : `${child.querySelector('.album-track-num').textContent} ${child.querySelector('.album-track-title').textContent}`,
      ),
    );
    assert.deepEqual(list, [
      'Disc 1',
      '1 First Light',
      '2 Second Wind',
      'Disc 2: Live',
      '1 Third Eye',
      '2 Fourth Wall',
    ]);
    // The cover above the disc folders is the album's.
    assert.notEqual(await page.getAttribute('.album-art', 'src'), null);
    // A one-disc album has no headings.
    await page.click('#headerBackBtn');
    await page.click('.browse-row:has-text("Short Stack")');
    await page.waitForFunction(
      () => document.querySelector('.album-spotify-title')?.textContent === 'Short Stack',
    );
    assert.equal(await page.$$eval('.album-disc-heading', (h) => h.length), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("Various Artists' page lists its compilation; a guest's page shows Appears on", async () => {
    const { page, errors } = await openBrowser(host.url);
    const sections = () =>
      page.$$eval('.artist-section', (nodes) =>
        nodes.map((node) => [
          node.querySelector('.artist-section-title').textContent,
          [...node.querySelectorAll('.artist-album-title, .artist-track-title')].map(
            (t) => t.textContent,
          ),
        ]),
      );
    await page.evaluate(() => (window.location.hash = '#artist/Various%20Artists'));
    await page.waitForSelector('.artist-hero-name');
    assert.deepEqual(await sections(), [['Compilations', ['Mixed Bag']]]);
    // Play All plays the compilation.
    await page.click('#artistPlayAll');
    await page.waitForFunction(
      () => document.getElementById('currentTitle').textContent === 'Mix 1',
    );

    await page.evaluate(() => (window.location.hash = '#artist/Alpha%20Singer'));
    await page.waitForFunction(
      () => document.querySelector('.artist-hero-name')?.textContent === 'Alpha Singer',
    );
    const alpha = await sections();
    assert.deepEqual(
      alpha.map(([heading]) => heading),
      ['Popular Tracks', 'Singles and EPs', 'Appears on'],
    );
    assert.deepEqual(alpha[2][1], ['Mixed Bag']);
    await page.click('.appears-on-section .artist-album-card');
    await page.waitForFunction(
      () => document.querySelector('.album-spotify-title')?.textContent === 'Mixed Bag',
    );
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe('a library of thousands of releases', () => {
  test('scrolling draws only the rows near the screen and fetches every page once', async () => {
    const { page, errors } = await openBrowser(bigHost.url);
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.click('#navBrowse');
    await page.click('.browse-tab:text-is("Albums")');
    await page.waitForSelector('.browse-row');
    const total = await page.evaluate(
      async () => (await (await fetch('/api/browse/albums?limit=1')).json()).total,
    );
    assert.equal(total, 3000);
    const seen = new Set();
    let mostRows = 0;
    for (let step = 0; step < 1000; step += 1) {
      await page.evaluate(() => {
        const scroller = document.querySelector('.main-content');
        scroller.scrollTop += scroller.clientHeight;
      });
      await page.evaluate(
        () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))),
      );
      const view = await page.evaluate(() => {
        const scroller = document.querySelector('.main-content');
        const rows = [...document.querySelectorAll('.browse-row')];
        return {
          ids: rows.map((row) => row.dataset.albumId),
          atEnd: scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 2,
          height: document.querySelector('.windowed-list').offsetHeight,
        };
      });
      for (const id of view.ids) seen.add(id);
      mostRows = Math.max(mostRows, view.ids.length);
      if (view.atEnd && view.height >= total * 64 && seen.size >= total) break;
    }
    assert.equal(seen.size, total, 'every album was drawn once scrolled to');
    assert.ok(mostRows < 60, `at most a screenful and its margins in the page (${mostRows})`);
    // The last rows are the name order's last albums.
    const lastTitle = await page.$$eval(
      '.browse-row',
      (rows) =>
        rows
          .sort((a, b) => parseFloat(b.style.top) - parseFloat(a.style.top))[0]
          .querySelector('.browse-row-title').textContent,
    );
    const expectedLast = await page.evaluate(async () => {
      let cursor = '';
      let last = '';
      do {
        const reply = await (
          await fetch(`/api/browse/albums?limit=200${cursor ? `&cursor=${cursor}` : ''}`)
        ).json();
        last = reply.items.at(-1)?.title ?? last;
        cursor = reply.next ?? '';
      } while (cursor);
      return last;
    });
    assert.equal(lastTitle, expectedLast);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('the A to Z index jumps into a long list of artists', async () => {
    const { page, errors } = await openBrowser(bigHost.url);
    await page.click('#navBrowse');
    await page.waitForSelector('.browse-letter');
    const index = await page.evaluate(
      async () => (await (await fetch('/api/browse/artists?limit=1')).json()).index,
    );
    const letter =
      index.find((entry) => entry.letter === 'M') ?? index[Math.floor(index.length / 2)];
    await page.click(`.browse-letter:text-is("${letter.letter}")`);
    await page.waitForFunction(
      (l) => document.querySelector('.browse-letter[aria-pressed="true"]')?.textContent === l,
      letter.letter,
    );
    const first = await page.evaluate(
      async (cursor) =>
        (
          await (
            await fetch(`/api/browse/artists?cursor=${encodeURIComponent(cursor)}&limit=1`)
          ).json()
        ).items[0].name,
      letter.cursor,
    );
    await page.waitForSelector('.browse-row');
    assert.equal((await rowTitles(page))[0], first);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
