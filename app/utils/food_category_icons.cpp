/*
 * Maps a free-text category name to an icon name through an ordered keyword table, and turns an
 * icon name into a drawn QIcon through a second table of font code points. Plain strings join the
 * two halves: getCategoryIcon() returns a name that icon() accepts, and icon() also takes names
 * that no keyword leads to. The font is read and registered once, on first need, and iconFont(),
 * fontAvailable() and icon() share the family name kept from that load. An unknown icon name or a
 * font that did not load ends in a null icon.
 */
#include "utils/food_category_icons.h"

#include "platform/assets.h"
#include "platform/platform_services.h"

#include <QFont>
#include <QFontDatabase>
#include <QDebug>
#include <QHash>
#include <QPainter>
#include <QPixmap>

#include <utility>
#include <vector>

namespace {

struct KeywordGroup {
    // Keywords must be lower case, since the name is lowered before a case-sensitive search; "BBQ"
    // here would never match. None may be empty, because every string contains the empty string
    // and the row would then catch each name that reaches it.
    QStringList keywords;
    // Must be a key of codepoints(), spelled the same; otherwise codepoint() yields 0 and icon()
    // returns a null icon for the categories of this row.
    QString icon;
};

// Tried in order; a name caught by an earlier group's shorter keyword stays there.
const std::vector<KeywordGroup>& keywordGroups()
{
    // Built on the first call and kept until exit, so the returned reference stays valid. Position
    // is the only priority: "Milkshake" contains "shake" and stops at row 1 with local_drink,
    // although row 5 lists the whole word. "Hot Dog" gets fastfood from row 50, which comes before
    // the "hot" of row 66. Inserting or moving a row can therefore change the icon of names that
    // already matched. A keyword repeated further down, such as "bread" in rows 26 and 69, takes
    // effect at its first row only.
    static const std::vector<KeywordGroup> groups{
    {{QStringLiteral("drink"), QStringLiteral("beverage"), QStringLiteral("juice"), QStringLiteral("smoothie"), QStringLiteral("shake"), QStringLiteral("water"), QStringLiteral("soda"), QStringLiteral("cola")}, QStringLiteral("local_drink")}, // 1
    {{QStringLiteral("coffee"), QStringLiteral("espresso"), QStringLiteral("cappuccino"), QStringLiteral("latte"), QStringLiteral("americano"), QStringLiteral("mocha")}, QStringLiteral("coffee")}, // 2
    {{QStringLiteral("tea"), QStringLiteral("chai"), QStringLiteral("matcha"), QStringLiteral("green tea"), QStringLiteral("herbal")}, QStringLiteral("emoji_food_beverage")}, // 3
    {{QStringLiteral("wine"), QStringLiteral("beer"), QStringLiteral("alcohol"), QStringLiteral("cocktail"), QStringLiteral("whiskey"), QStringLiteral("vodka"), QStringLiteral("rum"), QStringLiteral("gin")}, QStringLiteral("wine_bar")}, // 4
    {{QStringLiteral("milk"), QStringLiteral("milkshake"), QStringLiteral("dairy"), QStringLiteral("yogurt drink"), QStringLiteral("lassi")}, QStringLiteral("local_cafe")}, // 5
    {{QStringLiteral("pizza"), QStringLiteral("margherita"), QStringLiteral("pepperoni"), QStringLiteral("quattro")}, QStringLiteral("local_pizza")}, // 6
    {{QStringLiteral("burger"), QStringLiteral("cheeseburger"), QStringLiteral("hamburger"), QStringLiteral("whopper")}, QStringLiteral("lunch_dining")}, // 7
    {{QStringLiteral("pasta"), QStringLiteral("spaghetti"), QStringLiteral("linguine"), QStringLiteral("penne"), QStringLiteral("ravioli"), QStringLiteral("lasagna"), QStringLiteral("noodles")}, QStringLiteral("ramen_dining")}, // 8
    {{QStringLiteral("rice"), QStringLiteral("biryani"), QStringLiteral("fried rice"), QStringLiteral("pilaf"), QStringLiteral("risotto"), QStringLiteral("paella")}, QStringLiteral("rice_bowl")}, // 9
    {{QStringLiteral("sandwich"), QStringLiteral("sub"), QStringLiteral("panini"), QStringLiteral("club"), QStringLiteral("grilled cheese")}, QStringLiteral("lunch_dining")}, // 10
    {{QStringLiteral("wrap"), QStringLiteral("burrito"), QStringLiteral("tortilla"), QStringLiteral("rolled")}, QStringLiteral("wrap_text")}, // 11
    {{QStringLiteral("steak"), QStringLiteral("beef"), QStringLiteral("lamb"), QStringLiteral("pork"), QStringLiteral("meat"), QStringLiteral("barbecue"), QStringLiteral("bbq"), QStringLiteral("ribs")}, QStringLiteral("set_meal")}, // 12
    {{QStringLiteral("chicken"), QStringLiteral("poultry"), QStringLiteral("wings"), QStringLiteral("drumstick"), QStringLiteral("breast"), QStringLiteral("thigh")}, QStringLiteral("set_meal")}, // 13
    {{QStringLiteral("fish"), QStringLiteral("salmon"), QStringLiteral("tuna"), QStringLiteral("cod"), QStringLiteral("seafood"), QStringLiteral("shrimp"), QStringLiteral("lobster"), QStringLiteral("crab"), QStringLiteral("oyster")}, QStringLiteral("set_meal")}, // 14
    {{QStringLiteral("curry"), QStringLiteral("indian"), QStringLiteral("masala"), QStringLiteral("dal"), QStringLiteral("tandoor"), QStringLiteral("tikka")}, QStringLiteral("restaurant")}, // 15
    {{QStringLiteral("taco"), QStringLiteral("quesadilla"), QStringLiteral("nachos"), QStringLiteral("mexican"), QStringLiteral("enchilada")}, QStringLiteral("lunch_dining")}, // 16
    {{QStringLiteral("burrito"), QStringLiteral("wrap"), QStringLiteral("tortilla"), QStringLiteral("rolled"), QStringLiteral("wrapped")}, QStringLiteral("wrap_text")}, // 17
    {{QStringLiteral("sushi"), QStringLiteral("sashimi"), QStringLiteral("maki"), QStringLiteral("roll"), QStringLiteral("japanese"), QStringLiteral("tempura")}, QStringLiteral("restaurant")}, // 18
    {{QStringLiteral("chinese"), QStringLiteral("dim sum"), QStringLiteral("dumpling"), QStringLiteral("wontons"), QStringLiteral("chow mein")}, QStringLiteral("restaurant")}, // 19
    {{QStringLiteral("thai"), QStringLiteral("pad thai"), QStringLiteral("tom yum"), QStringLiteral("green curry"), QStringLiteral("massaman")}, QStringLiteral("restaurant")}, // 20
    {{QStringLiteral("korean"), QStringLiteral("kimchi"), QStringLiteral("bulgogi"), QStringLiteral("bibimbap"), QStringLiteral("korean bbq")}, QStringLiteral("restaurant")}, // 21
    {{QStringLiteral("breakfast"), QStringLiteral("brunch"), QStringLiteral("morning"), QStringLiteral("pancake"), QStringLiteral("waffle"), QStringLiteral("french toast")}, QStringLiteral("free_breakfast")}, // 22
    {{QStringLiteral("egg"), QStringLiteral("omelet"), QStringLiteral("scrambled"), QStringLiteral("fried egg"), QStringLiteral("benedict")}, QStringLiteral("breakfast_dining")}, // 23
    {{QStringLiteral("cereal"), QStringLiteral("oatmeal"), QStringLiteral("granola"), QStringLiteral("muesli"), QStringLiteral("porridge")}, QStringLiteral("breakfast_dining")}, // 24
    {{QStringLiteral("bacon"), QStringLiteral("sausage"), QStringLiteral("ham"), QStringLiteral("breakfast meat")}, QStringLiteral("breakfast_dining")}, // 25
    {{QStringLiteral("toast"), QStringLiteral("bread"), QStringLiteral("bagel"), QStringLiteral("croissant"), QStringLiteral("muffin"), QStringLiteral("biscuit")}, QStringLiteral("breakfast_dining")}, // 26
    {{QStringLiteral("appetizer"), QStringLiteral("starter"), QStringLiteral("finger food"), QStringLiteral("small plate")}, QStringLiteral("fastfood")}, // 27
    {{QStringLiteral("snack"), QStringLiteral("chips"), QStringLiteral("crackers"), QStringLiteral("nuts"), QStringLiteral("popcorn"), QStringLiteral("pretzels")}, QStringLiteral("fastfood")}, // 28
    {{QStringLiteral("fries"), QStringLiteral("french fries"), QStringLiteral("potato"), QStringLiteral("wedges"), QStringLiteral("hash brown")}, QStringLiteral("fastfood")}, // 29
    {{QStringLiteral("wing"), QStringLiteral("buffalo"), QStringLiteral("hot wings"), QStringLiteral("chicken wings")}, QStringLiteral("fastfood")}, // 30
    {{QStringLiteral("dip"), QStringLiteral("sauce"), QStringLiteral("salsa"), QStringLiteral("guacamole"), QStringLiteral("hummus")}, QStringLiteral("fastfood")}, // 31
    {{QStringLiteral("salad"), QStringLiteral("greens"), QStringLiteral("lettuce"), QStringLiteral("spinach"), QStringLiteral("arugula"), QStringLiteral("kale")}, QStringLiteral("eco")}, // 32
    {{QStringLiteral("healthy"), QStringLiteral("organic"), QStringLiteral("fresh"), QStringLiteral("natural"), QStringLiteral("clean eating")}, QStringLiteral("eco")}, // 33
    {{QStringLiteral("vegetarian"), QStringLiteral("vegan"), QStringLiteral("plant based"), QStringLiteral("veggie")}, QStringLiteral("eco")}, // 34
    {{QStringLiteral("fruit"), QStringLiteral("apple"), QStringLiteral("banana"), QStringLiteral("orange"), QStringLiteral("berry"), QStringLiteral("grape"), QStringLiteral("melon")}, QStringLiteral("eco")}, // 35
    {{QStringLiteral("vegetable"), QStringLiteral("carrot"), QStringLiteral("broccoli"), QStringLiteral("tomato"), QStringLiteral("onion"), QStringLiteral("pepper")}, QStringLiteral("eco")}, // 36
    {{QStringLiteral("dessert"), QStringLiteral("sweet"), QStringLiteral("sugar"), QStringLiteral("treat")}, QStringLiteral("cake")}, // 37
    {{QStringLiteral("cake"), QStringLiteral("birthday"), QStringLiteral("wedding"), QStringLiteral("chocolate cake"), QStringLiteral("vanilla")}, QStringLiteral("cake")}, // 38
    {{QStringLiteral("ice cream"), QStringLiteral("gelato"), QStringLiteral("sorbet"), QStringLiteral("frozen"), QStringLiteral("sundae")}, QStringLiteral("icecream")}, // 39
    {{QStringLiteral("cookie"), QStringLiteral("biscuit"), QStringLiteral("brownie"), QStringLiteral("macaroon"), QStringLiteral("biscotti")}, QStringLiteral("cookie")}, // 40
    {{QStringLiteral("pie"), QStringLiteral("tart"), QStringLiteral("cheesecake"), QStringLiteral("tiramisu"), QStringLiteral("pudding")}, QStringLiteral("cake")}, // 41
    {{QStringLiteral("chocolate"), QStringLiteral("candy"), QStringLiteral("truffle"), QStringLiteral("bonbon"), QStringLiteral("fudge")}, QStringLiteral("cake")}, // 42
    {{QStringLiteral("donut"), QStringLiteral("doughnut"), QStringLiteral("glazed"), QStringLiteral("sprinkles")}, QStringLiteral("donut_large")}, // 43
    {{QStringLiteral("soup"), QStringLiteral("broth"), QStringLiteral("bisque"), QStringLiteral("chowder"), QStringLiteral("minestrone"), QStringLiteral("gazpacho")}, QStringLiteral("ramen_dining")}, // 44
    {{QStringLiteral("ramen"), QStringLiteral("pho"), QStringLiteral("noodle soup"), QStringLiteral("asian soup")}, QStringLiteral("ramen_dining")}, // 45
    {{QStringLiteral("stew"), QStringLiteral("casserole"), QStringLiteral("pot roast"), QStringLiteral("comfort food")}, QStringLiteral("dinner_dining")}, // 46
    {{QStringLiteral("hot pot"), QStringLiteral("fondue"), QStringLiteral("shabu")}, QStringLiteral("dining")}, // 47
    {{QStringLiteral("street food"), QStringLiteral("food truck"), QStringLiteral("vendor"), QStringLiteral("quick bite")}, QStringLiteral("local_shipping")}, // 48
    {{QStringLiteral("fast food"), QStringLiteral("quick"), QStringLiteral("grab and go"), QStringLiteral("takeaway")}, QStringLiteral("fastfood")}, // 49
    {{QStringLiteral("hot dog"), QStringLiteral("corn dog"), QStringLiteral("bratwurst"), QStringLiteral("sausage roll")}, QStringLiteral("fastfood")}, // 50
    {{QStringLiteral("italian"), QStringLiteral("mediterranean"), QStringLiteral("greek"), QStringLiteral("spanish")}, QStringLiteral("restaurant")}, // 51
    {{QStringLiteral("french"), QStringLiteral("european"), QStringLiteral("continental")}, QStringLiteral("restaurant")}, // 52
    {{QStringLiteral("middle eastern"), QStringLiteral("lebanese"), QStringLiteral("turkish"), QStringLiteral("persian")}, QStringLiteral("restaurant")}, // 53
    {{QStringLiteral("african"), QStringLiteral("ethiopian"), QStringLiteral("moroccan")}, QStringLiteral("restaurant")}, // 54
    {{QStringLiteral("latin"), QStringLiteral("south american"), QStringLiteral("brazilian"), QStringLiteral("argentinian")}, QStringLiteral("restaurant")}, // 55
    {{QStringLiteral("bakery"), QStringLiteral("pastry"), QStringLiteral("baked goods"), QStringLiteral("fresh baked")}, QStringLiteral("bakery_dining")}, // 56
    {{QStringLiteral("danish"), QStringLiteral("scone"), QStringLiteral("turnover"), QStringLiteral("puff pastry")}, QStringLiteral("bakery_dining")}, // 57
    {{QStringLiteral("grill"), QStringLiteral("grilled"), QStringLiteral("barbecue"), QStringLiteral("bbq"), QStringLiteral("smoked"), QStringLiteral("charcoal")}, QStringLiteral("outdoor_grill")}, // 58
    {{QStringLiteral("gluten free"), QStringLiteral("dairy free"), QStringLiteral("keto"), QStringLiteral("paleo"), QStringLiteral("low carb")}, QStringLiteral("health_and_safety")}, // 59
    {{QStringLiteral("protein"), QStringLiteral("fitness"), QStringLiteral("bodybuilding"), QStringLiteral("workout")}, QStringLiteral("fitness_center")}, // 60
    {{QStringLiteral("kids"), QStringLiteral("children"), QStringLiteral("child"), QStringLiteral("junior"), QStringLiteral("little")}, QStringLiteral("child_friendly")}, // 61
    {{QStringLiteral("catering"), QStringLiteral("party"), QStringLiteral("event"), QStringLiteral("buffet"), QStringLiteral("banquet")}, QStringLiteral("celebration")}, // 62
    {{QStringLiteral("platter"), QStringLiteral("tray"), QStringLiteral("sharing"), QStringLiteral("family size")}, QStringLiteral("group")}, // 63
    {{QStringLiteral("seasonal"), QStringLiteral("holiday"), QStringLiteral("christmas"), QStringLiteral("thanksgiving"), QStringLiteral("easter")}, QStringLiteral("celebration")}, // 64
    {{QStringLiteral("summer"), QStringLiteral("winter"), QStringLiteral("spring"), QStringLiteral("fall"), QStringLiteral("autumn")}, QStringLiteral("wb_sunny")}, // 65
    {{QStringLiteral("spicy"), QStringLiteral("hot"), QStringLiteral("chili"), QStringLiteral("pepper"), QStringLiteral("jalapeño"), QStringLiteral("habanero")}, QStringLiteral("local_fire_department")}, // 66
    {{QStringLiteral("combo"), QStringLiteral("meal deal"), QStringLiteral("value"), QStringLiteral("special"), QStringLiteral("promotion")}, QStringLiteral("local_offer")}, // 67
    {{QStringLiteral("fresh"), QStringLiteral("raw"), QStringLiteral("sashimi"), QStringLiteral("carpaccio"), QStringLiteral("tartare")}, QStringLiteral("eco")}, // 68
    {{QStringLiteral("bread"), QStringLiteral("baguette"), QStringLiteral("loaf"), QStringLiteral("roll"), QStringLiteral("focaccia")}, QStringLiteral("bakery_dining")}, // 69
    {{QStringLiteral("cheese"), QStringLiteral("dairy"), QStringLiteral("mozzarella"), QStringLiteral("cheddar"), QStringLiteral("goat cheese")}, QStringLiteral("lunch_dining")}, // 70
    {{QStringLiteral("noodles"), QStringLiteral("lo mein"), QStringLiteral("pad thai"), QStringLiteral("chow mein"), QStringLiteral("udon")}, QStringLiteral("ramen_dining")}, // 71
    };
    return groups;
}

// Glyphs of the icon font (its published code points) for the names the program draws.
const QHash<QString, char32_t>& codepoints()
{
    // Every icon that keywordGroups() can select, and the restaurant_menu fallback, has an entry
    // here, so a new icon name needs a line in both tables. Entries such as "menu" or "search"
    // belong to no keyword row and are reached by passing the name to codepoint() or icon()
    // directly. No entry may use 0, which codepoint() returns for a name it can't find. The values
    // belong to this icon font, so replacing the font means checking them again.
    static const QHash<QString, char32_t> table{
    {QStringLiteral("bakery_dining"), 0xea53},
    {QStringLiteral("breakfast_dining"), 0xea54},
    {QStringLiteral("cake"), 0xe7e9},
    {QStringLiteral("celebration"), 0xea65},
    {QStringLiteral("child_friendly"), 0xeb42},
    {QStringLiteral("coffee"), 0xefef},
    {QStringLiteral("cookie"), 0xeaac},
    {QStringLiteral("dining"), 0xeff4},
    {QStringLiteral("dinner_dining"), 0xea57},
    {QStringLiteral("donut_large"), 0xe917},
    {QStringLiteral("eco"), 0xea35},
    {QStringLiteral("edit"), 0xe3c9},
    {QStringLiteral("emoji_food_beverage"), 0xea1b},
    {QStringLiteral("fastfood"), 0xe57a},
    {QStringLiteral("fitness_center"), 0xeb43},
    {QStringLiteral("free_breakfast"), 0xeb44},
    {QStringLiteral("group"), 0xe7ef},
    {QStringLiteral("health_and_safety"), 0xe1d5},
    {QStringLiteral("icecream"), 0xea69},
    {QStringLiteral("inventory_2"), 0xe1a1},
    {QStringLiteral("local_cafe"), 0xe541},
    {QStringLiteral("local_drink"), 0xe544},
    {QStringLiteral("local_fire_department"), 0xef55},
    {QStringLiteral("local_offer"), 0xe54e},
    {QStringLiteral("local_pizza"), 0xe552},
    {QStringLiteral("local_shipping"), 0xe558},
    {QStringLiteral("lunch_dining"), 0xea61},
    {QStringLiteral("menu"), 0xe5d2},
    {QStringLiteral("outdoor_grill"), 0xea47},
    {QStringLiteral("person"), 0xe7fd},
    {QStringLiteral("ramen_dining"), 0xea64},
    {QStringLiteral("refresh"), 0xe5d5},
    {QStringLiteral("restaurant"), 0xe56c},
    {QStringLiteral("restaurant_menu"), 0xe561},
    {QStringLiteral("rice_bowl"), 0xf1f5},
    {QStringLiteral("search"), 0xe8b6},
    {QStringLiteral("set_meal"), 0xf1ea},
    {QStringLiteral("shopping_cart"), 0xe8cc},
    {QStringLiteral("wb_sunny"), 0xe430},
    {QStringLiteral("wine_bar"), 0xf1e8},
    {QStringLiteral("wrap_text"), 0xe25b},
    };
    return table;
}

const QString kIconFontAsset = QStringLiteral("fonts/MaterialIcons-Regular.ttf");

// Returns the family name of the icon font, or an empty string when it could not be loaded. The
// initializer of the static runs once, at the first call, and a failure is kept just like a
// success: later calls neither read the asset again nor repeat the warning. The first call must
// thus come after the asset service and the QGuiApplication are up, as a failed early call would
// leave the icons off until restart.
QString loadedFamily()
{
    static const QString family = [] {
        const std::optional<QByteArray> bytes = platform::assets().read(kIconFontAsset);
        if (!bytes) {
            qWarning().noquote() << QStringLiteral("[Icons] The icon font is missing: ") +
                                        kIconFontAsset;
            return QString();
        }
        const int id = QFontDatabase::addApplicationFontFromData(*bytes);
        // Qt reports font data it can't load as id -1, which has no families, so the empty list
        // below covers that failure too. A font file may hold several families; the first one is
        // used.
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.constFirst();
    }();
    return family;
}

} // namespace

// Tests the rows in order and returns at the first hit. "  Pizza Margherita " becomes "pizza
// margherita", passes rows 1 to 5 without a hit and gets local_pizza from row 6. An empty or blank
// name contains no keyword and ends at the fallback.
QString FoodCategoryIcons::getCategoryIcon(const QString& categoryName)
{
    // Lowering makes the match independent of case, for letters beyond ASCII too, as "jalapeño" in
    // the table needs.
    const QString name = categoryName.toLower().trimmed();
    for (const KeywordGroup& g : keywordGroups()) {
        if (containsAny(name, g.keywords)) {
            return g.icon;
        }
    }
    return QStringLiteral("restaurant_menu");
}

// Stops at the first keyword found; an empty list gives false. Case matters here, so callers must
// pass both sides in the same case, as getCategoryIcon() does.
bool FoodCategoryIcons::containsAny(const QString& name, const QStringList& keywords)
{
    for (const QString& k : keywords) {
        // Word borders are not looked at: "cheeseburger" matches "burger", and so does the plural
        // "burgers".
        if (name.contains(k)) {
            return true;
        }
    }
    return false;
}

char32_t FoodCategoryIcons::codepoint(const QString& materialName)
{
    // value() with a default only looks up and adds nothing to the shared table. The key must
    // match exactly, case included: "cake" gives 0xe7e9 while "Cake" gives 0.
    return codepoints().value(materialName, 0);
}

// Doesn't report a missing font: the QFont then names no family, and Qt picks a substitute that
// need not have the icons. Ask fontAvailable() first, as icon() does.
QFont FoodCategoryIcons::iconFont(int pixelSize)
{
    QFont f(loadedFamily());
    // QFont takes only pixel sizes above zero, so 0 or less becomes 1.
    f.setPixelSize(qMax(1, pixelSize));
    // Without this Qt could fetch a glyph this font lacks from some other font and show an
    // unrelated sign.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

bool FoodCategoryIcons::fontAvailable()
{
    return !loadedFamily().isEmpty();
}

// Draws the glyph as text into two pixmaps, one for normal and one for double-density screens, and
// lets QIcon pick between them. The colour is baked into the pixels and nothing is cached, so a
// changed colour needs a new call. `side` must be above zero, since a pixmap of no size is null
// and can't be painted on. QPixmap also needs a running QGuiApplication.
QIcon FoodCategoryIcons::icon(const QString& materialName, const QColor& colour, int side)
{
    const char32_t glyph = codepoint(materialName);
    // The name is tested first, so an unknown name returns without loading the font.
    if (glyph == 0 || !fontAvailable()) {
        return {};
    }
    QIcon result;
    for (const int scale : {1, 2}) {
        // For a side of 24 this gives 24 and then 48 pixels, with the font size growing to match.
        QPixmap pm(side * scale, side * scale);
        // A new pixmap holds undefined pixels; without the fill they would show around the glyph.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(iconFont(side * scale));
        p.setPen(colour);
        // The pixmap still has ratio 1, so rect() and the painter both count real pixels and the
        // glyph is centred. The length of 1 is required because `glyph` is a single value without
        // the terminating zero that fromUcs4() would otherwise look for.
        p.drawText(pm.rect(), Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
        // Painting must end before the pixmap is changed and copied into the icon.
        p.end();
        // Set after drawing: with ratio 2 already in place the painter would scale by 2, and a
        // rect of 48 would reach 96 pixels in a 48 pixel pixmap. Set now, it makes the larger
        // pixmap count as 24 by 24 on a dense screen.
        pm.setDevicePixelRatio(scale);
        result.addPixmap(pm);
    }
    return result;
}
