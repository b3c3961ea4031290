#!/usr/bin/env node
// Time from a start request to the audio element's first "playing" event, in
// headless Chromium, through orvel-headless in front of orvel-catalogue with the
// small demo library on loopback. Three ways, interleaved start by start:
//
//   playSong       the player's own start (DASH path), as a click on a track row makes it
//   bare dash.js   a fresh dash.js player on the same manifest address, without the player
//   direct file    playSong with DASH streaming switched off (whole-file download)
//
//   node bench/playback_start_bench.mjs [--starts N]      (default 20 per way)
//
// Prints one table (median, p90, min, max in ms) and the playSong median against
// its target of 250 ms, and the playSong : bare dash.js ratio.
import { launchBrowser } from '../tests/support/browser.mjs';
import { startCatalogue } from '../tests/support/catalogue.mjs';
import { startHeadless } from '../tests/support/processes.mjs';

const startsArg = process.argv.indexOf('--starts');
const starts = startsArg > 0 ? Number(process.argv[startsArg + 1]) : 20;
if (!Number.isInteger(starts) || starts < 1) {
  console.error('usage: node bench/playback_start_bench.mjs [--starts N]');
  process.exit(2);
}

function summary(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (share) => sorted[Math.min(sorted.length - 1, Math.floor(share * sorted.length))];
  const median =
    sorted.length % 2
      ? sorted[(sorted.length - 1) / 2]
      : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
  return { median, p90: at(0.9), min: sorted[0], max: sorted.at(-1) };
}

// One timed start in the page: `way` is "playSong", "bare" or "direct".
async function timedStart(page, way, track) {
  return page.evaluate(
    async ({ way: kind, track: t }) => {
      const { state } = await import('/scripts/state.js');
      const core = await import('/scripts/player/audio-core.js');
      await core.loadDashLibrary(); // the page fetches it when first needed
      const audio = document.getElementById('audio');
      core.resetDashPlayer();
      audio.pause();
      state.disableDash = kind === 'direct';
      const playingSeen = new Promise((resolve) =>
        audio.addEventListener('playing', resolve, { once: true }),
      );
      const began = performance.now();
      if (kind === 'bare') {
        window.__barePlayer?.reset();
        window.__barePlayer = window.dashjs.MediaPlayer().create();
        window.__barePlayer.initialize(
          audio,
          `/stream?id=${encodeURIComponent(t.id)}&format=flac`,
          true,
        );
      } else {
        window.__barePlayer?.reset();
        window.__barePlayer = null;
        core.playSong(t.id, t.title, t.thumb, t.artist, '', t.duration);
      }
      await playingSeen;
      return performance.now() - began;
    },
    { way, track },
  );
}

const catalogue = await startCatalogue();
const host = await startHeadless({ catalogueUrl: catalogue.url });
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.goto(host.url, { waitUntil: 'load' });
  const tracks = await page.evaluate(async () => {
    const reply = await (await fetch('/api/search?q=a')).json();
    return reply.tracks.map((t) => ({
      id: String(t.id),
      title: t.name ?? t.title,
      thumb: t.album_pic ?? '',
      artist: t.artist ?? '',
      duration: t.duration_formatted ?? '',
    }));
  });
  if (tracks.length === 0) throw new Error('the demo catalogue answered no tracks');

  const ways = ['playSong', 'bare', 'direct'];
  const samples = Object.fromEntries(ways.map((way) => [way, []]));
  await timedStart(page, 'playSong', tracks[0]); // warm the page's modules and the connection once
  for (let i = 0; i < starts; i += 1) {
    for (const way of ways)
      samples[way].push(await timedStart(page, way, tracks[i % tracks.length]));
  }

  const labels = {
    playSong: 'playSong (DASH)',
    bare: 'bare dash.js',
    direct: 'playSong, direct file',
  };
  const fixed = (value) => value.toFixed(1);
  console.log(
    `${starts} starts per way, ${tracks.length} demo tracks in turn, Chromium ${browser.browser()?.version() ?? ''}`,
  );
  console.log('| start | median ms | p90 ms | min ms | max ms |');
  console.log('| --- | ---: | ---: | ---: | ---: |');
  for (const way of ways) {
    const s = summary(samples[way]);
    console.log(
      `| ${labels[way]} | ${fixed(s.median)} | ${fixed(s.p90)} | ${fixed(s.min)} | ${fixed(s.max)} |`,
    );
  }
  const own = summary(samples.playSong).median;
  const bare = summary(samples.bare).median;
  console.log('');
  console.log(
    `playSong median ${fixed(own)} ms, target <= 250 ms: ${own <= 250 ? 'MET' : 'MISSED'}`,
  );
  console.log(`playSong : bare dash.js median ratio ${(own / bare).toFixed(2)}`);
} finally {
  await browser.close();
  await host.process.stop();
  await catalogue.process.stop();
}
