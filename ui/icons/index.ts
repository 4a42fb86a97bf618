export { BrandMark } from "./BrandMark";
export { AppIcon, appIconUrls } from "./appIcons";
export {
  colourIconUrls,
  HelpIcon,
  FeedbackIcon,
  InfoIcon,
  QuestionIcon,
  ErrorIcon,
} from "./colourIcons";
export {
  CheckIcon,
  DashIcon,
  MoreIcon,
  CloseIcon,
  OpenInBrowserIcon,
  CheckUpdatesIcon,
  UninstallIcon,
  CircleCheckIcon,
  CrossIcon,
  FolderIcon,
  Spinner,
} from "./lineIcons";
