// A music folder of short tones made with ffmpeg, each with its tags and, when given, an .lrc beside
// it, imported by orvel-catalogue into a data folder of its own.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { binDir, tempDir } from './processes.mjs';

// tracks: [{ title, artist, lrc?, seconds? }]. Answers the data folder.
export function importedMusicFolder(name, tracks) {
  const workDir = tempDir(name);
  const music = path.join(workDir, 'music');
  fs.mkdirSync(music);
  tracks.forEach((track, i) => {
    const file = path.join(music, `${i + 1} ${track.title}`);
    execFileSync('ffmpeg', [
      '-nostdin',
      '-y',
      '-loglevel',
      'error',
      '-f',
      'lavfi',
      '-i',
      `sine=f=${300 + 60 * i}:d=${track.seconds ?? 20}`,
      '-metadata',
      `title=${track.title}`,
      '-metadata',
      `artist=${track.artist}`,
      `${file}.flac`,
    ]);
    if (track.lrc) fs.writeFileSync(`${file}.lrc`, track.lrc);
  });
  const data = path.join(workDir, 'data');
  const summary = execFileSync(
    path.join(binDir, 'orvel-catalogue'),
    ['import', '--data', data, '-j', '2', music],
    { encoding: 'utf8' },
  );
  assert.match(
    summary,
    new RegExp(`Imported: ${tracks.length} added, 0 updated, 0 removed, 0 failed`),
  );
  return data;
}
