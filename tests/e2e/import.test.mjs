// An imported music folder plays in Chromium: a folder of FLAC, MP3, Opus and M4A files made with
// ffmpeg is imported by orvel-catalogue, served behind orvel-headless, and each track starts from its
// DASH manifest and from its whole file; an MP3 download is made on its first request.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from '../support/browser.mjs';
import { serveCatalogue } from '../support/catalogue.mjs';
import { binDir, startHeadless, tempDir } from '../support/processes.mjs';

const kinds = [
  { file: '1 lossless.flac', title: 'Kind Flac', codecs: 'flac' },
  { file: '2 lossy.mp3', title: 'Kind Mp3', codecs: 'mp4a' },
  { file: '3 lossy.opus', title: 'Kind Opus', codecs: 'opus' },
  { file: '4 lossy.m4a', title: 'Kind Aac', codecs: 'mp4a' },
];

let workDir, catalogue, host, browser;

before(async () => {
  workDir = tempDir('import-e2e');
  const music = path.join(workDir, 'music');
  fs.mkdirSync(music);
  kinds.forEach((kind, i) => {
    execFileSync('ffmpeg', [
      '-nostdin',
      '-y',
      '-loglevel',
      'error',
      '-f',
      'lavfi',
      '-i',
      `sine=f=${300 + 100 * i}:d=6`,
      '-metadata',
      `title=${kind.title}`,
      '-metadata',
      'artist=Importa Kinds',
      '-metadata',
      'album=Every Kind',
      '-metadata',
      `track=${i + 1}`,
      path.join(music, kind.file),
    ]);
  });
  const data = path.join(workDir, 'data');
  const summary = execFileSync(
    path.join(binDir, 'orvel-catalogue'),
    ['import', '--data', data, '-j', '2', music],
    { encoding: 'utf8' },
  );
  assert.match(summary, /Imported: 4 added, 0 updated, 0 removed, 0 failed/);
  catalogue = await serveCatalogue(data);
  host = await startHeadless({ catalogueUrl: catalogue.url });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.process.stop();
  await catalogue?.process.stop();
  if (workDir) fs.rmSync(workDir, { recursive: true, force: true });
});

async function playEach(page, songs, fields) {
  for (const song of songs) {
    await page.evaluate(
      async ({ s, f }) => {
        const { state } = await import('/scripts/state.js');
        const { playSong } = await import('/scripts/player/audio-core.js');
        Object.assign(state, f);
        playSong(s.videoId, s.title, s.thumb, s.channel, '', s.duration);
      },
      { s: song, f: fields },
    );
    await page.waitForFunction(
      (title) => {
        const audio = document.getElementById('audio');
        return (
          document.getElementById('currentTitle').textContent === title &&
          !audio.paused &&
          audio.currentTime > 1
        );
      },
      song.title,
      { timeout: 20000 },
    );
  }
}

describe('an imported folder', () => {
  test('a stream of each kind plays from its manifest and as a whole file', async () => {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.goto(host.url, { waitUntil: 'load' });
    const reply = await page.evaluate(async () => (await fetch('/api/search?q=Importa')).json());
    const byTitle = Object.fromEntries(reply.tracks.map((t) => [t.name, t]));
    const songs = kinds.map((kind) => {
      const track = byTitle[kind.title];
      assert.ok(track, `${kind.title} is in the catalogue`);
      assert.equal(typeof track.gainDb, 'number');
      return {
        videoId: String(track.id),
        title: track.name,
        thumb: track.album_pic,
        channel: track.artist,
        duration: track.duration_formatted,
      };
    });
    for (const [i, song] of songs.entries()) {
      const manifest = await page.evaluate(
        async (id) => (await fetch(`/stream?id=${id}&format=flac`)).text(),
        song.videoId,
      );
      assert.match(manifest, new RegExp(`codecs="${kinds[i].codecs}`));
    }
    await playEach(page, songs, { disableDash: false });
    await playEach(page, songs, { disableDash: true });

    const download = await page.evaluate(async (id) => {
      const answer = await fetch(`/api/download?id=${id}&format=mp3&name=Kind`);
      const bytes = new Uint8Array(await answer.arrayBuffer());
      return {
        status: answer.status,
        type: answer.headers.get('content-type'),
        size: bytes.length,
      };
    }, songs[0].videoId);
    assert.deepEqual(
      { status: download.status, type: download.type },
      { status: 200, type: 'audio/mpeg' },
    );
    assert.ok(download.size > 10000);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
