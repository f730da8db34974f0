// Field descriptors: what the field form and the rows editor edit, and how each kind writes its value.
import type { UiLanguage } from '../types';

export interface SelectOption {
  value: string;
  label: string;
}

export type EditorKind =
  | { kind: 'text'; placeholder?: string }
  | { kind: 'date' }
  | { kind: 'textarea'; rows?: number; placeholder?: string }
  | { kind: 'number'; min?: number }
  | { kind: 'vocab'; list: string }
  | { kind: 'select'; options: SelectOption[]; optional?: boolean }
  | { kind: 'bool' }
  | { kind: 'rating' }
  | { kind: 'country'; historical?: boolean }
  | { kind: 'language'; other?: string }
  | { kind: 'variant'; languageField: string }
  | { kind: 'choices'; options: SelectOption[] }
  | { kind: 'works'; options: { id: string; name: string }[] }
  | { kind: 'person' }
  | { kind: 'money'; currencyField: string };

export type FieldRecord = Record<string, unknown>;

export interface FieldDescriptor {
  key: string;
  label: string;
  editLabel?: string;
  hint?: string;
  editor?: EditorKind;
  wide?: boolean;
  when?: (record: FieldRecord) => boolean;
  link?: (record: FieldRecord) => string | null;
  format?: (record: FieldRecord, locale: UiLanguage) => string | null;
  tableWidth?: number;
}

export function shownFields(fields: readonly FieldDescriptor[], record: FieldRecord): FieldDescriptor[] {
  return fields.filter((f) => f.editor && f.key && (f.when ? f.when(record) : true));
}

// A cleared number is no number at all, never 0.
export function numberValue(text: string): number | null {
  if (text.trim() === '') return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

// A number input whose text the browser cannot read shows the text but answers "": NaN keeps
// it apart from an emptied field, so that it is marked and never sent as empty.
export function numberRead(input: { value: string; validity: { badInput: boolean } }): number | null {
  return input.validity.badInput ? Number.NaN : numberValue(input.value);
}

export function selectValue(text: string): string | null {
  return text === '' ? null : text;
}

export function toggleChoice(chosen: readonly string[], value: string, options: readonly SelectOption[]): string[] {
  const next = chosen.includes(value) ? chosen.filter((v) => v !== value) : [...chosen, value];
  return options.map((o) => o.value).filter((v) => next.includes(v));
}
