// orvel-catalogue serve --watch keeps the catalogue in step with the music folder while it serves:
// a file copied in becomes searchable, a changed one is imported again, a removed one disappears, and
// a file still being written is left alone until it is complete. Both ways of noticing are tried:
// inotify, and scanning on an interval (--rescan) as for folders on network file systems.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { binDir, removeTempDir, startProcess, tempDir } from '../support/processes.mjs';
import { until } from '../support/desktop.mjs';

let sources;

// A short FLAC file with its title and artist tags.
function makeTrack(file, title, frequency) {
  execFileSync('ffmpeg', [
    '-nostdin',
    '-y',
    '-loglevel',
    'error',
    '-f',
    'lavfi',
    '-i',
    `sine=f=${frequency}:d=4`,
    '-metadata',
    `title=${title}`,
    '-metadata',
    'artist=Watcha Folder',
    file,
  ]);
}

before(() => {
  sources = tempDir('watch-sources');
  makeTrack(path.join(sources, 'copied.flac'), 'Copied Tune', 330);
  makeTrack(path.join(sources, 'retitled.flac'), 'Retitled Tune', 440);
  makeTrack(path.join(sources, 'slow.flac'), 'Slowly Written Tune', 550);
});

after(() => removeTempDir(sources));

async function titlesFound(url, query) {
  const reply = await fetch(`${url}/api/search?q=${encodeURIComponent(query)}`);
  assert.equal(reply.status, 200);
  const body = await reply.json();
  return (body.tracks || []).map((track) => track.name).sort();
}

// The catalogue serving a fresh data folder and watching a fresh music folder.
async function watchingCatalogue(extraArgs) {
  const work = tempDir('watch');
  const music = path.join(work, 'music');
  fs.mkdirSync(music);
  const proc = startProcess(path.join(binDir, 'orvel-catalogue'), [
    'serve',
    '--data',
    path.join(work, 'data'),
    '--listen',
    '127.0.0.1:0',
    '--watch',
    ...extraArgs,
    '-j',
    '2',
    music,
  ]);
  const [, url] = await proc.waitFor(/Listening on (http:\/\/127\.0\.0\.1:\d+)\//);
  return { work, music, proc, url };
}

const modes = [
  { name: 'listening to inotify', args: [], started: /watch: watching 1 folder for changes/ },
  {
    name: 'scanning every second',
    args: ['--rescan', '1'],
    started: /scanning the folders .* every 1 s/,
  },
];

for (const mode of modes) {
  describe(`serve --watch, ${mode.name}`, () => {
    let catalogue;
    before(async () => {
      catalogue = await watchingCatalogue(mode.args);
      // The first catch-up import makes a fresh catalogue first: slow on a busy machine.
      await catalogue.proc.waitFor(mode.started, 60000);
    });
    after(async () => {
      await catalogue.proc.stop();
      await removeTempDir(catalogue.work);
    });

    test('a copied file becomes searchable, a changed one is taken again, a removed one disappears', async () => {
      const { music, proc, url } = catalogue;
      const copied = path.join(music, 'copied.flac');
      fs.copyFileSync(path.join(sources, 'copied.flac'), copied);
      await until(
        'the copied track found',
        () => titlesFound(url, 'Copied'),
        60000,
        (t) => t?.includes('Copied Tune'),
      );
      // The line is written once the change is committed, so a search may see it first.
      await proc.waitFor(/watch: added: \S*copied\.flac \(Watcha Folder - Copied Tune\)/, 10000);

      // The same file with other tags: imported again in place.
      fs.copyFileSync(path.join(sources, 'retitled.flac'), copied);
      await until(
        'the changed track found under its new title',
        () => titlesFound(url, 'Tune'),
        60000,
        (t) => t?.includes('Retitled Tune') && !t.includes('Copied Tune'),
      );
      await proc.waitFor(/watch: updated: \S*copied\.flac/, 10000);

      fs.rmSync(copied);
      await until(
        'the removed track gone',
        () => titlesFound(url, 'Retitled'),
        60000,
        (t) => t?.length === 0,
      );
      await proc.waitFor(/watch: removed: \S*copied\.flac/, 10000);
    });

    if (mode.args.length === 0) {
      test('a file still being written is imported once, when it is complete', async () => {
        const { music, proc, url } = catalogue;
        const whole = fs.readFileSync(path.join(sources, 'slow.flac'));
        const target = path.join(music, 'slow.flac');
        const writer = fs.openSync(target, 'w');
        try {
          fs.writeSync(writer, whole, 0, whole.length >> 1);
          // Long past the quiet time: the watch has looked, and must have left the file alone.
          await proc.waitFor(/watch: waiting for \S*slow\.flac to be complete/, 60000);
          await new Promise((resolve) => setTimeout(resolve, 2500));
          assert.deepEqual(await titlesFound(url, 'Slowly'), []);
          assert.doesNotMatch(
            proc.output.stderr,
            /slow\.flac.*(added|failed)|(added|failed): \S*slow\.flac/,
          );
          fs.writeSync(writer, whole, whole.length >> 1, whole.length - (whole.length >> 1));
        } finally {
          fs.closeSync(writer);
        }
        await until(
          'the completed track found',
          () => titlesFound(url, 'Slowly'),
          60000,
          (t) => t?.includes('Slowly Written Tune'),
        );
        const lines = proc.output.stderr.split('\n').filter((line) => /slow\.flac/.test(line));
        assert.equal(
          lines.filter((line) => /watch: (added|updated|failed)/.test(line)).length,
          1,
          lines.join('\n'),
        );
      });
    }
  });
}
