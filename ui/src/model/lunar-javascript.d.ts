// The little of the calendar library the lunar tests use as their oracle (it ships no types).
declare module 'lunar-javascript' {
  interface OracleSolar {
    toYmd(): string
    getLunar(): OracleLunar
  }
  interface OracleLunar {
    getYear(): number
    // Negative in a leap month.
    getMonth(): number
    getDay(): number
    getSolar(): OracleSolar
    getJieQiTable(): Record<string, OracleSolar | undefined>
  }
  export const Solar: { fromYmd(year: number, month: number, day: number): OracleSolar }
  export const Lunar: { fromYmd(year: number, month: number, day: number): OracleLunar }
}
