// Writes a copy of the built engine catalogue that offers the next version of
// every app ("6.0" becomes "6.1"), with its package paths made absolute, so the
// stand-in engine has an update to offer for each installed app. The packages
// stay the same files: only the version the engine records changes.
//   node scripts/newer-catalog.mjs BUILT_CATALOG OUTPUT
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

/** "6.0" -> "6.1", "11.0" -> "11.1", "2.3" -> "2.4". */
export function nextVersion(version) {
  const parts = version.split(".");
  const last = Number(parts.at(-1));
  if (!Number.isInteger(last)) throw new Error(`cannot make a newer version of "${version}"`);
  parts[parts.length - 1] = String(last + 1);
  return parts.join(".");
}

export function writeNewerCatalog(builtCatalog, output) {
  // The built catalogue is signed; its apps are in its "signed" part.
  const built = JSON.parse(readFileSync(builtCatalog, "utf8"));
  const catalog = { apps: (built.signed ?? built).apps };
  for (const app of catalog.apps) {
    app.package = resolve(dirname(builtCatalog), app.package);
    app.latestVersion = nextVersion(app.latestVersion);
  }
  writeFileSync(output, `${JSON.stringify(catalog, null, 2)}\n`);
  return output;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [built, output] = process.argv.slice(2);
  if (!built || !output) {
    console.error("usage: node scripts/newer-catalog.mjs BUILT_CATALOG OUTPUT");
    process.exit(2);
  }
  writeNewerCatalog(built, output);
}
