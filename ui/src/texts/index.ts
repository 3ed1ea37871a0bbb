export { textTable, type TextRow, type LanguageCode } from "./textTable";
export { translate, setLanguage, currentLanguage } from "./translate";
