// Which languages the lyrics of each language can be translated into with the Apertium pairs of
// this machine, as the catalogue itself answers it. Every direct pair is first run once on a line
// in its source language through POST /api/translate, so that a pair whose pipeline breaks down is
// found out (the catalogue then leaves it out); the table is the catalogue's answer after that.
//
//   node bench/translation_reach.mjs [--write]   (--write: replace the table in the top README.md)
import fs from 'node:fs';
import path from 'node:path';
import { serveCatalogue } from '../tests/support/catalogue.mjs';
import { repoDir, tempDir } from '../tests/support/processes.mjs';

const writeReadme = process.argv.includes('--write');

// "The house is big and today I am very happy", in each language some pair translates from.
const samples = {
  afr: 'Die huis is groot en ek is baie gelukkig vandag.',
  arg: 'A casa ye gran y yo soi muit feliz hue.',
  bel: 'Дом вялікі, і я сёння вельмі шчаслівы.',
  bos: 'Kuća je velika i danas sam jako sretan.',
  bre: 'An ti a zo bras hag emaon laouen-tre hiziv.',
  bul: 'Къщата е голяма и днес съм много щастлив.',
  cat: 'La casa és gran i avui estic molt content.',
  dan: 'Huset er stort, og jeg er meget glad i dag.',
  eng: 'The house is big and I am very happy today.',
  epo: 'La domo estas granda kaj hodiaŭ mi estas tre feliĉa.',
  eus: 'Etxea handia da eta gaur oso pozik nago.',
  fra: "La maison est grande et je suis très heureux aujourd'hui.",
  frp: 'La mêson est granta et jo su tot content houé.',
  glg: 'A casa é grande e hoxe estou moi feliz.',
  hin: 'घर बड़ा है और आज मैं बहुत खुश हूँ।',
  hrv: 'Kuća je velika i danas sam jako sretan.',
  ind: 'Rumah itu besar dan hari ini saya sangat bahagia.',
  isl: 'Húsið er stórt og ég er mjög glaður í dag.',
  ita: 'La casa è grande e oggi sono molto felice.',
  mkd: 'Куќата е голема и денес сум многу среќен.',
  msa: 'Rumah itu besar dan hari ini saya sangat gembira.',
  nld: 'Het huis is groot en ik ben vandaag heel gelukkig.',
  nno: 'Huset er stort, og eg er veldig glad i dag.',
  nob: 'Huset er stort, og jeg er veldig glad i dag.',
  oci: "L'ostal es grand e uèi soi fòrt content.",
  pol: 'Dom jest duży i dzisiaj jestem bardzo szczęśliwy.',
  por: 'A casa é grande e hoje estou muito feliz.',
  ron: 'Casa este mare și astăzi sunt foarte fericit.',
  rus: 'Дом большой, и я сегодня очень счастлив.',
  slv: 'Hiša je velika in danes sem zelo srečen.',
  spa: 'La casa es grande y hoy estoy muy feliz.',
  srd: 'Sa domo est manna e oe so meda cuntentu.',
  srp: 'Kuća je velika i danas sam jako srećan.',
  swe: 'Huset är stort och jag är mycket glad idag.',
  szl: 'Dōm je srogi a dzisiej żech je fest szczynśliwy.',
  ukr: 'Будинок великий, і я сьогодні дуже щасливий.',
  urd: 'گھر بڑا ہے اور آج میں بہت خوش ہوں۔',
};

const workDir = tempDir('translation-reach');
const catalogue = await serveCatalogue(path.join(workDir, 'data'));
const ask = async (address, body) => {
  const response = await fetch(catalogue.url + address, {
    method: body ? 'POST' : 'GET',
    headers: body ? { 'Content-Type': 'application/json' } : {},
    body: body ? JSON.stringify(body) : undefined,
  });
  return { status: response.status, body: await response.json() };
};

try {
  const directPairs = (sources) =>
    sources.flatMap((source) =>
      source.targets.filter((t) => t.via.length === 0).map((t) => `${source.name} to ${t.name}`),
    );
  const before = (await ask('/api/translate/targets')).body.sources;
  for (const source of before) {
    const text = samples[source.code];
    if (!text) throw new Error(`no sample line in ${source.name} (${source.code})`);
    for (const target of source.targets.filter((t) => t.via.length === 0))
      await ask('/api/translate', { text, sourceLang: source.code, targetLang: target.code });
  }
  const after = (await ask('/api/translate/targets')).body.sources;
  const names = (targets) =>
    targets
      .map((t) => t.name)
      .sort((a, b) => a.localeCompare(b))
      .join(', ') || '-';
  const lines = [
    '| From | Into, with one pair | Into, through other languages (at most two between) |',
    '|---|---|---|',
  ];
  for (const source of [...after].sort((a, b) => a.name.localeCompare(b.name))) {
    const direct = source.targets.filter((t) => t.via.length === 0);
    const further = source.targets.filter((t) => t.via.length > 0);
    lines.push(`| ${source.name} | ${names(direct)} | ${names(further)} |`);
  }
  lines.push('');
  const lost = new Set(directPairs(after));
  const broken = directPairs(before).filter((pair) => !lost.has(pair));
  lines.push(
    broken.length === 0
      ? 'Every installed pair translated its sample line.'
      : `Pairs whose pipeline broke down on their sample line, and that the catalogue then left out: ${broken.join(', ')}.`,
  );
  const table = lines.join('\n');
  console.log(table);
  if (writeReadme) {
    const readme = path.join(repoDir, 'README.md');
    const text = fs.readFileSync(readme, 'utf8');
    const begin = '<!-- translation-reach:begin -->';
    const end = '<!-- translation-reach:end -->';
    const at = text.indexOf(begin);
    const stop = text.indexOf(end);
    if (at < 0 || stop < 0) throw new Error('README.md has no translation reach markers');
    fs.writeFileSync(
      readme,
      text.slice(0, at + begin.length) + '\n\n' + table + '\n\n' + text.slice(stop),
    );
  }
} finally {
  await catalogue.process.stop();
}
