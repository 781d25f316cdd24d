// The automatic archiving rule as the dialog edits it: its checks and the sentences it shows.
import { addDays, parseTime } from '../../model/dates'
import { cutOffDay, type ArchiveRule } from '../../stores/app/rules/timeline'

const HHMM = /^([01]\d|2[0-3]):([0-5]\d)$/
const pad = (n: number) => String(n).padStart(2, '0')

export interface RuleForm {
  enabled: boolean
  mode: ArchiveRule['mode']
  keep: number | string
  unit: ArchiveRule['unit']
  frequency: ArchiveRule['frequency']
  weekday: number
  monthDay: number
  date: string
  time: string
}

export function keepValue(keep: number | string): number | null {
  const value = typeof keep === 'number' ? keep : keep.trim() === '' ? Number.NaN : Number(keep)
  return Number.isInteger(value) && value >= 1 && value <= 3650 ? value : null
}

export function ruleFormValid(form: RuleForm): boolean {
  if (!form.enabled) return true
  if (form.mode === 'custom' && keepValue(form.keep) === null) return false
  if (!HHMM.test(form.time)) return false
  return !(form.frequency === 'once' && !form.date)
}

// The first day that stays, as the store's run decides it: every record of an earlier day goes.
const firstKeptDay = (form: RuleForm, now: Date, weekStartsOn: unknown) =>
  cutOffDay({ mode: form.mode, keep: keepValue(form.keep) ?? 1, unit: form.unit } as ArchiveRule, now, weekStartsOn)

export function archiveScopeText(form: RuleForm, now: Date, weekStartsOn: unknown): string {
  const last = addDays(firstKeptDay(form, now, weekStartsOn), -1).replace(/-/g, '/')
  return `归档 ${last} 及以前的记录，今天与待提醒记录保留。`
}

export function lastRunText(lastRun: string | undefined): string {
  const at = parseTime(lastRun)
  if (!at) return '尚未执行'
  return `最近执行 ${at.getMonth() + 1}月${at.getDate()}日 ${pad(at.getHours())}:${pad(at.getMinutes())}`
}

export function ruleOfForm(form: RuleForm): Partial<ArchiveRule> {
  return { ...form, keep: keepValue(form.keep) ?? 7 }
}
