export const VOCABULARY: string;
export const OUTPUT: string;
export function vocabularySource(json: string): string;
export function writeVocabulary(): void;
