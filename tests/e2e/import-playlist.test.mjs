// Playlist import in Chromium, through orvel-headless in front of orvel-catalogue with the small
// demo library: an M3U chosen in the import dialog and a CSV dropped on it become new server
// playlists of the songs found; a linked playlist the catalogue holds goes through the checklist;
// one it cannot reach shows the catalogue's message.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { searchSongs, signUpInPage, usePlayerStack } from '../support/player-stack.mjs';

const stack = usePlayerStack();
const PASSWORD = 'pass-Word-1234';
let userNumber = 0;

async function signedInLibrary() {
  const { page, errors } = await stack.openPage();
  await page.waitForFunction(
    () => document.getElementById('songSearch').placeholder === 'Search songs, artists...',
  );
  const name = `imp${process.pid % 10000}_${Date.now() % 100000}_${++userNumber}`;
  await signUpInPage(page, name, PASSWORD);
  await page.click('#navLibrary');
  await page.waitForSelector('#importPlOpenBtn');
  await page.click('#importPlOpenBtn');
  return { page, errors, name };
}

async function serverPlaylist(page, name) {
  return page.evaluate(async (wanted) => {
    const user = localStorage.getItem('orvel_user');
    const { playlists } = await (
      await fetch(`/playlists?username=${encodeURIComponent(user)}`)
    ).json();
    return playlists.find((playlist) => playlist.name === wanted) ?? null;
  }, name);
}

const toastSays = (page, message) =>
  page.waitForFunction((m) => document.getElementById('toast')?.textContent === m, message);
const idOf = async (page, query, title) =>
  (await searchSongs(page, query)).find((song) => song.title === title).videoId;

describe('playlist files', () => {
  test('an M3U chosen in the dialog becomes a playlist of the songs found', async () => {
    const { page, errors } = await signedInLibrary();
    const m3u =
      '#EXTM3U\n#PLAYLIST:Night Shift\n' +
      '#EXTINF:201,AURORA VALE - Midnight Signals (Remastered 2011)\n/music/01.flac\n' +
      '#EXTINF:180,The Unknowns - A Song Nobody Has\n/music/02.flac\n' +
      '#EXTINF:190,Kestrel and Finch feat. Nobody - Glass Mirrors\n/music/03.flac\n' +
      '/music/Nádia Karím - Wild Engines.mp3\n';
    await page.setInputFiles('#importPlFile', {
      name: 'night.m3u8',
      mimeType: 'audio/x-mpegurl',
      buffer: Buffer.from(m3u),
    });
    await page.waitForSelector('#importFileSummary');
    assert.equal(
      await page.textContent('#importFileSummary'),
      'Found 3 of 4 songs in "Night Shift".',
    );
    assert.deepEqual(
      await page.$$eval('#importFileMissing li', (items) => items.map((item) => item.textContent)),
      ['The Unknowns \u2013 A Song Nobody Has'],
    );
    assert.equal(await page.inputValue('#importFileName'), 'Night Shift');
    await page.click('#importFileCreate');
    await toastSays(page, 'Imported 3 songs to "Night Shift"');
    await page.waitForFunction(() =>
      [...document.querySelectorAll('#resultsGrid .song-card h3')].some(
        (h) => h.textContent === 'Night Shift',
      ),
    );
    assert.equal(
      await page.$eval('#importPlaylistModal', (dialog) => dialog.style.display),
      'none',
    );

    const playlist = await serverPlaylist(page, 'Night Shift');
    assert.deepEqual(
      playlist.songs.map((song) => song.videoId),
      [
        await idOf(page, 'Midnight Signals', 'Midnight Signals'),
        await idOf(page, 'Glass Mirrors', 'Glass Mirrors'),
        await idOf(page, 'Wild Engines', 'Wild Engines'),
      ],
    );
    assert.deepEqual(
      playlist.songs.map((song) => song.artist),
      ['Aurora Vale', 'Kestrel & Finch', 'Nadia Karim'],
    );
    assert.deepEqual(errors, []);
  });

  test('a CSV dropped on the dialog, with a byte-order mark, quoted fields and its own column order', async () => {
    const { page, errors } = await signedInLibrary();
    const csv =
      '\ufeff"Album","Title","Artist"\r\n"Hollow Tides","Golden Horizon","Kestrel & Finch"\r\n' +
      '"Silver Harbor","Secret Gardens (Live)","aurora vale"\r\n"Somewhere","Nothing, Really","Nobody, Known"\r\n';
    await page.evaluate((text) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([text], 'Drive Home.csv', { type: 'text/csv' }));
      const box = document.querySelector('#importPlaylistModal .modal');
      box.dispatchEvent(
        new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }),
      );
      box.dispatchEvent(
        new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }),
      );
    }, csv);
    await page.waitForSelector('#importFileSummary');
    assert.equal(
      await page.textContent('#importFileSummary'),
      'Found 2 of 3 songs in "Drive Home".',
    );
    assert.deepEqual(
      await page.$$eval('#importFileMissing li', (items) => items.map((item) => item.textContent)),
      ['Nobody, Known \u2013 Nothing, Really'],
    );
    await page.fill('#importFileName', 'Drive Home (csv)');
    await page.press('#importFileName', 'Enter');
    await toastSays(page, 'Imported 2 songs to "Drive Home (csv)"');
    const playlist = await serverPlaylist(page, 'Drive Home (csv)');
    assert.deepEqual(
      playlist.songs.map((song) => song.title),
      ['Golden Horizon', 'Secret Gardens'],
    );
    assert.deepEqual(errors, []);
  });

  test('a file that is no playlist is refused in the dialog and nothing is created', async () => {
    const { page } = await signedInLibrary();
    await page.setInputFiles('#importPlFile', {
      name: 'cover.m3u',
      mimeType: 'audio/x-mpegurl',
      buffer: Buffer.from([0x89, 0x50, 0x4e, 0x47, 0, 0, 0, 0x0d]),
    });
    await page.waitForSelector('#importFileStatus .import-file-error');
    assert.equal(
      await page.textContent('#importFileStatus'),
      'This file holds binary data, not a playlist.',
    );
    const { playlists } = await page.evaluate(async () =>
      (await fetch(`/playlists?username=${localStorage.getItem('orvel_user')}`)).json(),
    );
    assert.deepEqual(
      playlists.map((playlist) => playlist.name),
      ['Liked Songs'],
    );
  });
});

describe('linked playlists', () => {
  test('one the catalogue cannot reach shows its message on the import screen', async () => {
    const { page } = await signedInLibrary();
    await page.fill('#importPlUrl', 'https://open.spotify.com/playlist/5noSuchList');
    await page.press('#importPlUrl', 'Enter');
    await page.waitForFunction(() =>
      document.getElementById('resultsGrid').textContent.startsWith('Error: '),
    );
    assert.equal(
      await page.textContent('#resultsGrid'),
      'Error: This catalogue cannot read playlists from Spotify. Save the playlist as an M3U, XSPF or CSV file and import the file instead.',
    );
    assert.equal(await page.textContent('#viewTitle'), 'Import Playlist');
  });

  test('one the catalogue holds goes through the checklist into a new playlist', async () => {
    const { page } = await signedInLibrary();
    await page.fill(
      '#importPlUrl',
      'https://open.spotify.com/playlist/37i9dQZF1DemoRoadTrip?si=abc',
    );
    await page.click('#importPlBtn');
    await page.waitForSelector('#importSelectedBtn');
    assert.equal(await page.textContent('#sectionLabel'), '4/5 tracks found');
    assert.deepEqual(
      await page.$$eval('.import-check', (boxes) => boxes.map((box) => box.disabled)),
      [false, false, false, false, true],
    );
    await page.locator('.import-check').nth(1).uncheck();
    assert.equal(await page.textContent('#importSelectedBtn'), 'Import Selected (3)');
    await page.click('#importSelectedBtn');
    const name = 'Imported: Midnight Signals & 2 more';
    await toastSays(page, `Imported 3 songs to "${name}"`);
    assert.equal(await page.textContent('#viewTitle'), 'Library');
    const playlist = await serverPlaylist(page, name);
    assert.equal(playlist.songs.length, 3);
    assert.equal(playlist.songs[0].title, 'Midnight Signals');
  });
});
