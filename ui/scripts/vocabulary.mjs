// Writes ui/engine/vocabulary.ts from the protocol's one vocabulary,
// engine/src/protocol/vocabulary.json, which the engine's build also makes its
// enums from. The page's build, type check and tests run this first (package.json,
// vite.config.ts), so a word added there reaches both sides with no second edit;
// the written file is not kept in git. Run as a script or imported.
import { readFileSync, writeFileSync, existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const VOCABULARY = join(here, "..", "..", "engine", "src", "protocol", "vocabulary.json");
export const OUTPUT = join(here, "..", "engine", "vocabulary.ts");

const list = (name, words) =>
  `export const ${name} = [\n${words.map((w) => `  ${JSON.stringify(w)},`).join("\n")}\n] as const;\n`;

export function vocabularySource(json) {
  const v = JSON.parse(json);
  const codes = v.errorCodes;
  const made = (by) => codes.filter((c) => c.madeBy === by).map((c) => c.code);
  const unknown = codes.filter((c) => c.madeBy !== "engine" && c.madeBy !== "page");
  if (unknown.length) throw new Error(`vocabulary.json: an error code made by neither side: ${unknown[0].code}`);
  return [
    "// Made from engine/src/protocol/vocabulary.json by ui/scripts/vocabulary.mjs: edit that file, not this one.\n",
    list("RECORD_TYPES", v.recordTypes),
    list("TERMINAL_STATUSES", v.statuses),
    list("STAGES", v.stages),
    list("DETAIL_CODES", v.detailCodes),
    list("CAPABILITIES", v.capabilities),
    list("ERROR_CODES", codes.map((c) => c.code)),
    "/** The codes the engine sends. */\n" + list("ENGINE_ERROR_CODES", made("engine")),
    "/** The codes the page makes for itself. */\n" + list("PAGE_ERROR_CODES", made("page")),
    "/** Codes that are logged, never shown: they have no text. */\n" +
      list("UNSHOWN_ERROR_CODES", codes.filter((c) => c.text === false).map((c) => c.code)),
    "/** Where an app's bar stands as its run reaches each step. */\n" +
      `export const PROGRESS_MILESTONES = ${JSON.stringify(v.milestones)} as const;\n`,
  ].join("\n");
}

/** Writes the constants when they changed; a watcher sees no write otherwise. */
export function writeVocabulary() {
  const source = vocabularySource(readFileSync(VOCABULARY, "utf8"));
  if (existsSync(OUTPUT) && readFileSync(OUTPUT, "utf8") === source) return;
  writeFileSync(OUTPUT, source);
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) writeVocabulary();
